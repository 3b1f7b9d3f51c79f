// AVPlayerItemMetadataOutput: hands the timed metadata that playback of its
// item reaches to a push delegate, on the delegate's queue.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Dispatch.h"
#include "platform/AVPlayerItemOutput.h"
#include "platform/MediaTypes.h"

namespace platform {

class AVPlayerItemMetadataOutput;

class AVPlayerItemMetadataOutputPushDelegate {
public:
    virtual ~AVPlayerItemMetadataOutputPushDelegate() = default;
    virtual void metadataOutputDidOutputTimedMetadataGroups(const std::shared_ptr<AVPlayerItemMetadataOutput>& output,
                                                            const std::vector<AVTimedMetadataGroup>& groups) = 0;
};

class AVPlayerItemMetadataOutput final : public AVPlayerItemOutput,
                                         public std::enable_shared_from_this<AVPlayerItemMetadataOutput> {
public:
    // identifiers: only items with one of these identifiers are delivered;
    // none delivers every item.
    static std::shared_ptr<AVPlayerItemMetadataOutput> create(
        std::optional<std::vector<std::string>> identifiers = std::nullopt);

    // The delegate is held weakly; its calls run on queue (the main queue
    // when none is given).
    void setDelegate(std::weak_ptr<AVPlayerItemMetadataOutputPushDelegate> delegate,
                     foundation::DispatchQueuePtr queue);
    std::shared_ptr<AVPlayerItemMetadataOutputPushDelegate> delegate() const;

    void itemDidReachTimedMetadata(const std::vector<AVMetadataItem>& items, CMTime time) override;

private:
    explicit AVPlayerItemMetadataOutput(std::optional<std::vector<std::string>> identifiers)
        : identifiers_(std::move(identifiers)) {}

    const std::optional<std::vector<std::string>> identifiers_;
    mutable std::mutex mutex_;
    std::weak_ptr<AVPlayerItemMetadataOutputPushDelegate> delegate_;
    foundation::DispatchQueuePtr queue_;
};

}  // namespace platform
