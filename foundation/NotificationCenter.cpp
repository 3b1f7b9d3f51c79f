/*
 * Keeps each registration in entries_ under a token that only grows. A non-null observer's
 * registrations are also indexed in byObserver_, and each removal path keeps both maps in step.
 * post copies the matching handlers while holding mutex_, then calls them in token order after
 * releasing it.
 */
#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <vector>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so posting during static teardown still finds the centre.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationToken NotificationCenter::addObserver(const void* observer, std::string name, const void* sender,
                                                  NotificationHandler handler) {
    std::lock_guard lock(mutex_);
    NotificationToken token = nextToken_++;
    entries_.emplace(
        token, Entry{observer, std::move(name), sender, std::make_shared<NotificationHandler>(std::move(handler))});
    // An observer given as null can only be removed by its token.
    if (observer) byObserver_[observer].insert(token);
    return token;
}

void NotificationCenter::removeObserver(NotificationToken token) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end()) return;
    // A non-null observer always has this token in byObserver_, so this find cannot miss.
    if (const void* observer = it->second.observer) {
        auto tokens = byObserver_.find(observer);
        tokens->second.erase(token);
        if (tokens->second.empty()) byObserver_.erase(tokens);
    }
    entries_.erase(it);
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* sender) {
    // A null observer names no registration, because token-only observers are never indexed by
    // observer.
    if (!observer) return;
    std::lock_guard lock(mutex_);
    auto tokens = byObserver_.find(observer);
    if (tokens == byObserver_.end()) return;
    std::erase_if(tokens->second, [&](NotificationToken token) {
        auto it = entries_.find(token);
        const Entry& e = it->second;
        // An empty name or a null sender matches every registration of this observer. For example,
        // name "a" with a null sender removes all its "a" registrations from any sender. Each
        // matched entry leaves entries_ as its token leaves the set.
        if ((!name.empty() && e.name != name) || (sender && e.sender != sender)) return false;
        entries_.erase(it);
        return true;
    });
    if (tokens->second.empty()) byObserver_.erase(tokens);
}

void NotificationCenter::post(const Notification& n) {
    // Snapshot the matching handlers, then call them without the lock so a
    // handler may add or remove observers or post again.
    std::vector<std::pair<NotificationToken, std::shared_ptr<NotificationHandler>>> matched;
    {
        std::lock_guard lock(mutex_);
        for (auto& [token, e] : entries_) {
            // An entry with an empty name matches any notification, and a null sender matches any
            // object. Otherwise the sender is compared by address with the notification's object
            // pointer.
            if ((e.name.empty() || e.name == n.name) && (!e.sender || e.sender == n.object.get())) {
                matched.emplace_back(token, e.handler);
            }
        }
    }
    for (auto& [token, handler] : matched) {
        // Skip observers removed by an earlier handler of this post.
        bool alive;
        {
            std::lock_guard lock(mutex_);
            alive = entries_.contains(token);
        }
        if (alive) (*handler)(n);
    }
}

void NotificationCenter::post(std::string name, std::shared_ptr<void> object, Dictionary userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace foundation
