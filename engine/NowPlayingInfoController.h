// NowPlayingInfoController: keeps the engine's copy of the now-playing
// dictionary and pushes the whole dictionary to the now-playing centre after
// each change (except setWithoutUpdate, which batches silently). Every
// change and push runs in a barrier block on its own queue
// ("NowPlayingInfoController.infoQueue"), in submission order; callers never
// wait. Blocks still queued when the controller is released do nothing.
#pragma once

#include <memory>
#include <optional>

#include "engine/NowPlayingInfoProperty.h"
#include "foundation/Dispatch.h"
#include "foundation/Value.h"

namespace engine {

inline constexpr const char* kInfoQueueLabel = "NowPlayingInfoController.infoQueue";

// Where the dictionary goes; the system centre by default.
class NowPlayingInfoCenter {
public:
    virtual ~NowPlayingInfoCenter() = default;
    virtual std::optional<foundation::Dictionary> nowPlayingInfo() const = 0;
    virtual void setNowPlayingInfo(std::optional<foundation::Dictionary> info) = 0;
};

// The system's default now-playing centre.
class SystemNowPlayingInfoCenter final : public NowPlayingInfoCenter {
public:
    std::optional<foundation::Dictionary> nowPlayingInfo() const override;
    void setNowPlayingInfo(std::optional<foundation::Dictionary> info) override;
};

enum class DispatchWorkItemFlags { none, barrier };

// Where the controller's blocks run; a dispatch queue by default.
class DispatchQueueType {
public:
    virtual ~DispatchQueueType() = default;
    virtual void async(DispatchWorkItemFlags flags, foundation::Block block) = 0;
};

class DispatchQueueAdapter final : public DispatchQueueType {
public:
    explicit DispatchQueueAdapter(foundation::DispatchQueuePtr queue) : queue_(std::move(queue)) {}
    void async(DispatchWorkItemFlags flags, foundation::Block block) override;

private:
    foundation::DispatchQueuePtr queue_;
};

class NowPlayingInfoControllerProtocol {
public:
    virtual ~NowPlayingInfoControllerProtocol() = default;
    // Writes one entry, then pushes.
    virtual void set(const NowPlayingInfoKeyValue& keyValue) = 0;
    // Writes the entries in order, then pushes once (also for none).
    virtual void set(const NowPlayingInfoEntries& keyValues) = 0;
    // Writes the entries in order without pushing.
    virtual void setWithoutUpdate(const NowPlayingInfoEntries& keyValues) = 0;
    // Empties the dictionary and sets the centre's to none.
    virtual void clear() = 0;
};

class NowPlayingInfoController final : public NowPlayingInfoControllerProtocol,
                                       public std::enable_shared_from_this<NowPlayingInfoController> {
public:
    // Default queue and the system's now-playing centre.
    static std::shared_ptr<NowPlayingInfoController> create();
    static std::shared_ptr<NowPlayingInfoController> create(std::shared_ptr<NowPlayingInfoCenter> infoCenter);
    static std::shared_ptr<NowPlayingInfoController> create(std::shared_ptr<DispatchQueueType> dispatchQueue,
                                                            std::shared_ptr<NowPlayingInfoCenter> infoCenter);

    void set(const NowPlayingInfoKeyValue& keyValue) override;
    void set(const NowPlayingInfoEntries& keyValues) override;
    void setWithoutUpdate(const NowPlayingInfoEntries& keyValues) override;
    void clear() override;

private:
    struct Entry {
        std::string key;
        std::optional<foundation::Value> value;
    };

    NowPlayingInfoController(std::shared_ptr<DispatchQueueType> queue, std::shared_ptr<NowPlayingInfoCenter> center)
        : infoQueue_(std::move(queue)), infoCenter_(std::move(center)) {}

    static std::vector<Entry> entries(const NowPlayingInfoEntries& keyValues);
    // Queues a barrier block that writes entries and, with push, pushes.
    void submit(std::vector<Entry> entries, bool push);

    const std::shared_ptr<DispatchQueueType> infoQueue_;
    const std::shared_ptr<NowPlayingInfoCenter> infoCenter_;
    foundation::Dictionary info_;  // touched only in blocks on infoQueue_
};

}  // namespace engine
