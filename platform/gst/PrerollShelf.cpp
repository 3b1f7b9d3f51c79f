/*
 * Keeps prerolled pipelines in a deque in the order shelved, along with the probes under way and
 * the renderers waiting on them, all under one mutex. Requests match only when their absolute URL,
 * headers and user agent are all equal. A pipeline leaves either through take, which hands it to
 * the caller, or through eviction, withdrawal or the shelf's destruction, which post its release
 * to the shared Reaper.
 */
#include "platform/gst/PrerollShelf.h"

#include <algorithm>
#include <atomic>

#include "platform/gst/Reaper.h"

namespace platform::gst {

namespace {

bool sameRequest(const MediaRequest& a, const MediaRequest& b) {
    return a.url.absoluteString() == b.url.absoluteString() && a.headers == b.headers && a.userAgent == b.userAgent;
}

}  // namespace

PrerolledPipeline::~PrerolledPipeline() {
    for (GstTagList* list : tags) gst_tag_list_unref(list);
}

PrerollShelf::~PrerollShelf() {
    for (auto& entry : entries_) discard(std::move(entry.prerolled));
}

uint64_t PrerollShelf::newOwner() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

void PrerollShelf::discard(std::shared_ptr<PrerolledPipeline> prerolled) {
    // The pipeline sits in a shared_ptr because std::function needs a copyable callable and the
    // pipeline itself only moves; the last reference dies on the Reaper's thread.
    if (prerolled) Reaper::shared().post([prerolled = std::move(prerolled)]() mutable { prerolled.reset(); });
}

void PrerollShelf::put(uint64_t owner, const MediaRequest& request, PrerolledPipeline prerolled) {
    std::shared_ptr<PrerolledPipeline> pushedOut;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({owner, request, std::make_shared<PrerolledPipeline>(std::move(prerolled))});
        // With a capacity of 2, a third put pushes out the first entry. It is released after the
        // lock is dropped, because a stopping Reaper runs the job at once on this thread.
        if (entries_.size() > kCapacity) {
            pushedOut = std::move(entries_.front().prerolled);
            entries_.pop_front();
        }
    }
    discard(std::move(pushedOut));
}

std::optional<PrerolledPipeline> PrerollShelf::take(const MediaRequest& request) {
    std::lock_guard lock(mutex_);
    // Scanning from the front returns the oldest match, since put appends.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!sameRequest(it->request, request)) continue;
        std::shared_ptr<PrerolledPipeline> found = std::move(it->prerolled);
        entries_.erase(it);
        return std::move(*found);
    }
    return std::nullopt;
}

void PrerollShelf::withdraw(uint64_t owner) {
    std::shared_ptr<PrerolledPipeline> withdrawn;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->owner != owner) continue;
            withdrawn = std::move(it->prerolled);
            entries_.erase(it);
            // Only the first entry of this owner is withdrawn.
            break;
        }
    }
    discard(std::move(withdrawn));
}

void PrerollShelf::probing(uint64_t owner, const MediaRequest& request) {
    std::lock_guard lock(mutex_);
    probes_.push_back({owner, request});
}

void PrerollShelf::settled(uint64_t owner, std::optional<NSError> timedOut) {
    std::vector<Wake> woken;
    {
        std::lock_guard lock(mutex_);
        auto probe = std::find_if(probes_.begin(), probes_.end(), [&](const Probe& p) { return p.owner == owner; });
        // An owner that never called probing, or has already settled, wakes no one.
        if (probe == probes_.end()) return;
        MediaRequest request = std::move(probe->request);
        probes_.erase(probe);
        std::erase_if(waiters_, [&](Waiter& waiter) {
            if (!sameRequest(waiter.request, request)) return false;
            woken.push_back(std::move(waiter.wake));
            return true;
        });
    }
    // Wakes run without the lock, so a renderer's wake may call back into take or awaitProbe on
    // this shelf.
    for (auto& wake : woken) wake(timedOut);
}

bool PrerollShelf::awaitProbe(const MediaRequest& request, Wake wake) {
    std::lock_guard lock(mutex_);
    bool underWay =
        std::any_of(probes_.begin(), probes_.end(), [&](const Probe& p) { return sameRequest(p.request, request); });
    // The check and the enqueue share one lock, so a settle cannot slip in between and leave this
    // waiter unwoken.
    if (underWay) waiters_.push_back({request, std::move(wake)});
    return underWay;
}

}  // namespace platform::gst
