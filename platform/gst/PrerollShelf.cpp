#include "platform/gst/PrerollShelf.h"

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
    if (prerolled) Reaper::shared().post([prerolled = std::move(prerolled)]() mutable { prerolled.reset(); });
}

void PrerollShelf::put(uint64_t owner, const MediaRequest& request, PrerolledPipeline prerolled) {
    std::shared_ptr<PrerolledPipeline> pushedOut;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({owner, request, std::make_shared<PrerolledPipeline>(std::move(prerolled))});
        if (entries_.size() > kCapacity) {
            pushedOut = std::move(entries_.front().prerolled);
            entries_.pop_front();
        }
    }
    discard(std::move(pushedOut));
}

std::optional<PrerolledPipeline> PrerollShelf::take(const MediaRequest& request) {
    std::lock_guard lock(mutex_);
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
            break;
        }
    }
    discard(std::move(withdrawn));
}

}  // namespace platform::gst
