// Watches the current player item's "duration", "loadedTimeRanges" and
// "playbackLikelyToKeepUp" (on the thread that changed the value), and its
// timed metadata through a metadata output (on the main queue).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/KeyValueObserving.h"
#include "platform/AVPlayerItem.h"
#include "platform/AVPlayerItemMetadataOutput.h"

namespace engine {

// item: the item the report is about, null once it is gone. A report may
// arrive after observation has moved on to another item.
class AVPlayerItemObserverDelegate {
public:
    virtual ~AVPlayerItemObserverDelegate() = default;
    virtual void itemDidUpdateDuration(const std::shared_ptr<platform::AVPlayerItem>& item, double seconds) = 0;
    virtual void itemDidUpdatePlaybackLikelyToKeepUp(const std::shared_ptr<platform::AVPlayerItem>& item,
                                                     bool likelyToKeepUp) = 0;
    virtual void itemDidReceiveTimedMetadata(const std::shared_ptr<platform::AVPlayerItem>& item,
                                             const std::vector<platform::AVTimedMetadataGroup>& groups) = 0;
};

class AVPlayerItemObserver : public platform::AVPlayerItemMetadataOutputPushDelegate,
                             public std::enable_shared_from_this<AVPlayerItemObserver> {
public:
    static std::shared_ptr<AVPlayerItemObserver> create() {
        return std::shared_ptr<AVPlayerItemObserver>(new AVPlayerItemObserver);
    }
    ~AVPlayerItemObserver() override;

    void setDelegate(std::weak_ptr<AVPlayerItemObserverDelegate> delegate);

    // Stops observing the previous item, then observes item.
    void startObserving(const std::shared_ptr<platform::AVPlayerItem>& item);
    // Ends the observation and removes every metadata output of the item;
    // does nothing when the item is gone.
    void stopObservingCurrentItem();

    bool isObserving() const;
    std::shared_ptr<platform::AVPlayerItem> observingItem() const;
    std::shared_ptr<platform::AVPlayerItemMetadataOutput> currentMetadataOutput() const;

    // A change of item's keyPath.
    void observeValue(const std::string& keyPath, const std::shared_ptr<platform::AVPlayerItem>& item,
                      const foundation::Dictionary& change, void* context);
    // The context its registrations carry (reports with another are ignored).
    void* observationContext() { return &context_; }
    // Only the current output's groups are reported, with its item.
    void metadataOutputDidOutputTimedMetadataGroups(const std::shared_ptr<platform::AVPlayerItemMetadataOutput>& output,
                                                    const std::vector<platform::AVTimedMetadataGroup>& groups) override;

private:
    AVPlayerItemObserver() = default;
    void stopObservingLocked();
    std::shared_ptr<AVPlayerItemObserverDelegate> delegate() const;

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<platform::AVPlayerItemMetadataOutput> currentMetadataOutput_;
    bool isObserving_ = false;
    std::weak_ptr<platform::AVPlayerItem> observingItem_;
    std::weak_ptr<AVPlayerItemObserverDelegate> delegate_;
    char context_ = 0;  // its address is the private observation context
};

}  // namespace engine
