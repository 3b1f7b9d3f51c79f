// The scripted backend's renderer: plays ScriptedMedia on the current clock.
// Internal to the scripted backend.
//
// Position advances as (clock time since start) x rate while playing.
// Commands change the state under a lock and queue their reports; reports
// run on the renderer's serial queue, one at a time, under a second lock
// that the destructor also takes, so none runs once it has returned.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/Dispatch.h"
#include "platform/MediaBackend.h"
#include "platform/testing/ScriptedMedia.h"

namespace platform::testing {

class ScriptedBackend;

class ScriptedRenderer final : public MediaRenderer {
public:
    ScriptedRenderer(std::shared_ptr<ScriptedBackend> backend, std::weak_ptr<RenderListener> listener);
    ~ScriptedRenderer() override;

    void open(RenderItemId item, const RenderItemConfig& config) override;
    void close() override;
    void setRate(float rate) override;
    void seek(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter,
              std::function<void(bool finished)> completion) override;
    CMTime currentTime() const override;
    void setVolume(float volume) override {}
    void setMuted(bool muted) override {}
    void setPitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) override {}
    void setPreferredForwardBufferDuration(double seconds) override {}
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) override {}
    void setAudioTap(MTAudioProcessingTapRef tap) override {}
    // The next item goes on where the open one ends, on the same clock
    // instant, when its media is playable (it needs no loading then).
    void setNextItem(RenderItemId item, const RenderItemConfig& config) override;

    struct Shared;

private:
    std::shared_ptr<ScriptedBackend> backend_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform::testing
