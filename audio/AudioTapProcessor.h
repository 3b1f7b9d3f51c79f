// AudioTapProcessor: puts a pass-through processing tap on a player's
// current item (through an audio mix) and hands each processing cycle's
// decoded float samples to a callback, split by channel.
//
// The audio thread never blocks: each tap carries its own context (the
// callback, copied when the tap is made, and an atomic valid flag) that
// lives until the platform disposes of the tap, which it does only after
// the last cycle in flight. Uninstalling and invalidating clear the flag
// under the processor's mutex; the audio thread only reads it. A callback
// set after installation takes effect at the next installation.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/AVPlayer.h"
#include "platform/MTAudioProcessingTap.h"

namespace audio {

// One vector of samples per channel, and the timestamp (always 0).
using SampleBufferCallback = std::function<void(const std::vector<std::vector<float>>& channels, double timestamp)>;

class AudioTapProcessor {
public:
    explicit AudioTapProcessor(std::shared_ptr<platform::AVPlayer> player);
    ~AudioTapProcessor();
    AudioTapProcessor(const AudioTapProcessor&) = delete;
    AudioTapProcessor& operator=(const AudioTapProcessor&) = delete;

    // Installs the tap on the player's current item; true when a tap is
    // installed afterwards. False for an invalidated processor, no item or
    // an item without tracks yet.
    bool installTap();
    void uninstallTap();
    // Final: drops the callback, removes the tap, refuses later installs.
    void invalidate();
    bool isTapInstalled() const;
    // Installed, and on item.
    bool isTapInstalledOn(const std::shared_ptr<platform::AVPlayerItem>& item) const;

    void setSampleBufferCallback(SampleBufferCallback callback);
    const std::shared_ptr<platform::AVPlayer>& player() const { return player_; }

    // Splits one cycle's audio into channels: an interleaved buffer of n
    // channels gives n channels of frames samples each, a planar list one
    // channel per buffer; nothing is read beyond frames or a buffer's byte
    // size. Exposed for tests.
    static std::vector<std::vector<float>> splitChannels(const platform::AudioBufferList& list, int64_t frames);

    struct Context;

private:
    void uninstallLocked();

    const std::shared_ptr<platform::AVPlayer> player_;
    mutable std::mutex mutex_;
    platform::MTAudioProcessingTapRef tap_;
    Context* context_ = nullptr;  // owned by the tap
    std::weak_ptr<platform::AVPlayerItem> item_;
    bool installed_ = false;
    bool invalidated_ = false;
    SampleBufferCallback callback_;
};

}  // namespace audio
