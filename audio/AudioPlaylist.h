// AudioPlaylist: the module's multi-source player, a shared object of the
// class "AudioPlaylist". It wraps one system queue player over a list of
// sources and keeps its own array of player items, index for index with
// the sources. The system queue holds only the items from the current
// track onwards, so every move backwards, jump, insertion and removal at or
// before the current track rebuilds the queue from fresh items starting at
// the new current index; the current index is found by comparing the
// system player's current item with that array.
//
// Events: "playlistStatusUpdate" (the 13-key status with a partial update
// laid over it) and "trackChanged" ({"previousIndex", "currentIndex"}).
//
// Threads as for AudioPlayer: JavaScript calls, key-value sinks on the
// thread that changed the value (for queue edits, the editing call's), the
// end-of-item observer on the posting thread, the periodic observer on the
// main queue. The list and its items sit behind one mutex that is never
// held while the system player is called or an event is emitted.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/AudioRecords.h"
#include "audio/KeyValueSubscription.h"
#include "audio/PlayerComponent.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVQueuePlayer.h"

namespace audio {

class AudioPlaylist : public PlayerComponent {
public:
    // A bare playlist over a queue player (tests' doubles).
    explicit AudioPlaylist(std::shared_ptr<platform::AVQueuePlayer> player = nullptr, std::string id = {});
    ~AudioPlaylist() override;

    // The JavaScript constructor: items for the sources, the queue player,
    // observation, and the playlist added to the registry.
    static std::shared_ptr<AudioPlaylist> make(std::vector<AudioSource> sources, double interval, LoopMode loopMode,
                                               const std::shared_ptr<AudioComponentRegistry>& registry);

    // ---- Playable ----
    // Registers the time observer and plays at the current rate.
    void resumePlayback() override;

    // ---- state ----
    int64_t currentTrackIndex() const;
    int64_t trackCount() const;
    std::vector<AudioSource> sources() const;
    float playbackRate() const;
    LoopMode loopMode() const { return loopMode_.load(); }
    foundation::Dictionary currentStatus() const;

    // ---- JavaScript functions ----
    // Throws AudioSessionErrorException when the session cannot be activated.
    void play();
    void jsPause();
    void next();
    void previous();
    void skipTo(int64_t index);
    // Calls done once the seek completed (at once for a time that is not a
    // finite number).
    void seekTo(double seconds, std::function<void()> done);
    void add(const AudioSource& source);
    void insert(const AudioSource& source, int64_t index);
    void remove(int64_t index);
    void clear();
    void destroy();
    void setLoopMode(LoopMode mode);
    void setPlaybackRate(double rate);

    void sharedObjectWillRelease() override;

protected:
    void removeFrom(AudioComponentRegistry& registry) override;

private:
    std::shared_ptr<AudioPlaylist> self();
    std::shared_ptr<platform::AVQueuePlayer> queuePlayer() const;
    void setupPublisher();
    void onCurrentItemStatus(const foundation::Value& status) override;
    void onCurrentItemChanged() override;
    void emitTrackChanged(int64_t previousIndex, int64_t currentIndex);
    void updateStatus(const foundation::Dictionary& partial);
    void rebuildPlaylist(int64_t startIndex);
    void resumeIf(bool wasPlaying);
    // The resume after a rebuild: a queue left without items (no source from
    // the new index on gives one) stops the player instead.
    void resumeAfterRebuild(bool wasPlaying);
    void addPlaybackEndNotification();
    void onItemEnded(const foundation::Notification& notification);
    void registerTimeObserver();
    void playAtCurrentRate();
    // Index of item in the list of items, or -1.
    int64_t indexOfItem(const void* item) const;
    // The last index below end whose source gives a player item, or -1.
    int64_t lastPlayableBefore(int64_t end) const;

    double interval_ = 0;
    std::atomic<float> currentRate_{1.0f};
    std::atomic<LoopMode> loopMode_{LoopMode::none};

    mutable std::mutex mutex_;
    std::vector<AudioSource> sources_;
    std::vector<std::shared_ptr<platform::AVPlayerItem>> playerItems_;
    int64_t previousTrackIndex_ = 0;
    platform::AVTimeObserverToken timeToken_;
    std::vector<KeyValueSubscription> cancellables_;
    std::optional<foundation::NotificationToken> endObserver_;
};

}  // namespace audio
