// The notification centre: named notifications with an optional sender and
// a user-info dictionary, delivered synchronously on the posting thread to
// the observers whose name and sender filters match.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/Value.h"

namespace foundation {

struct Notification {
    std::string name;
    // The sender; observers filter on its address.
    std::shared_ptr<void> object;
    Dictionary userInfo;
};

using NotificationHandler = std::function<void(const Notification&)>;

// Token of a block observer; removeObserver(token) ends it.
using NotificationToken = uint64_t;

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers handler for notifications named name (empty: any name) from
    // sender (null: any sender), on behalf of observer (an identity used for
    // removal; may be null for token-only observers).
    NotificationToken addObserver(const void* observer, std::string name, const void* sender,
                                  NotificationHandler handler);
    // Block form: the handler runs on the posting thread. The token removes it.
    NotificationToken addObserverForName(std::string name, const void* sender, NotificationHandler handler) {
        return addObserver(nullptr, std::move(name), sender, std::move(handler));
    }

    void removeObserver(NotificationToken token);
    // Removes observer's registrations for name (empty: all names) and sender
    // (null: all senders).
    void removeObserver(const void* observer, const std::string& name = {}, const void* sender = nullptr);

    void post(const Notification& notification);
    void post(std::string name, std::shared_ptr<void> object = nullptr, Dictionary userInfo = {});

    size_t observerCount() const;

private:
    struct Entry {
        const void* observer;
        std::string name;
        const void* sender;
        std::shared_ptr<NotificationHandler> handler;
    };
    mutable std::mutex mutex_;
    // By token: tokens grow, so this is the order of registration, which is
    // the order of delivery.
    std::map<NotificationToken, Entry> entries_;
    // The tokens of each observer identity, so removal by observer visits
    // only its own registrations.
    std::map<const void*, std::set<NotificationToken>> byObserver_;
    NotificationToken nextToken_ = 1;
};

}  // namespace foundation
