#include "foundation/NotificationCenter.h"

#include <algorithm>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationToken NotificationCenter::addObserver(const void* observer, std::string name, const void* sender,
                                                  NotificationHandler handler) {
    std::lock_guard lock(mutex_);
    NotificationToken token = nextToken_++;
    entries_.push_back(
        Entry{token, observer, std::move(name), sender, std::make_shared<NotificationHandler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(NotificationToken token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* sender) {
    if (!observer) return;
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) {
        return e.observer == observer && (name.empty() || e.name == name) && (!sender || e.sender == sender);
    });
}

void NotificationCenter::post(const Notification& n) {
    // Snapshot the matching handlers, then call them without the lock so a
    // handler may add or remove observers or post again.
    std::vector<std::pair<NotificationToken, std::shared_ptr<NotificationHandler>>> matched;
    {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            if ((e.name.empty() || e.name == n.name) && (!e.sender || e.sender == n.object.get())) {
                matched.emplace_back(e.token, e.handler);
            }
        }
    }
    for (auto& [token, handler] : matched) {
        // Skip observers removed by an earlier handler of this post.
        bool alive;
        {
            std::lock_guard lock(mutex_);
            alive = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; });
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
