#include "queueplayer/Metadata.h"

#include <cstdint>
#include <mutex>

#include "platform/MPMediaItemArtwork.h"
#include "platform/image/UIImageDecoding.h"
#include "platform/net/URLSession.h"
#include "queueplayer/MediaURL.h"

namespace queueplayer::Metadata {

namespace {

// The latest artwork download and the number of the latest update. The
// number rises with every update; a download applies its image only while
// its update is still the latest.
struct ImageTaskState {
    std::mutex mutex;
    platform::URLSessionDataTaskPtr currentImageTask;
    uint64_t generation = 0;
};

ImageTaskState& imageTaskState() {
    static ImageTaskState state;
    return state;
}

engine::NowPlayingInfoEntries nowPlayingValues(const foundation::Dictionary& metadata) {
    engine::NowPlayingInfoEntries entries;
    if (const auto* title = foundation::valueAt(metadata, "title").asString())
        entries.push_back(engine::MediaItemProperty::title(*title));
    if (const auto* artist = foundation::valueAt(metadata, "artist").asString()) {
        entries.push_back(engine::MediaItemProperty::artist(*artist));
    }
    if (const auto* album = foundation::valueAt(metadata, "album").asString()) {
        entries.push_back(engine::MediaItemProperty::albumTitle(*album));
    }
    if (auto duration = foundation::valueAt(metadata, "duration").numberAsDouble()) {
        entries.push_back(engine::MediaItemProperty::duration(*duration));
    }
    if (auto elapsed = foundation::valueAt(metadata, "elapsedTime").numberAsDouble()) {
        entries.push_back(engine::NowPlayingInfoProperty::elapsedPlaybackTime(*elapsed));
    }
    if (auto isLive = foundation::valueAt(metadata, "isLiveStream").asBool()) {
        entries.push_back(engine::NowPlayingInfoProperty::isLiveStream(*isLive));
    }
    return entries;
}

std::shared_ptr<platform::MPMediaItemArtwork> makeArtwork(std::shared_ptr<platform::UIImage> image) {
    auto size = image->size();
    return std::make_shared<platform::MPMediaItemArtwork>(
        size, [image = std::move(image)](platform::CGSize) -> std::shared_ptr<foundation::Object> { return image; });
}

// Whether the now-playing information of player no longer shows what it
// did when an update was made for item (none when hadItem is false): the
// player cleared it when its item went, and wrote the next item's own when
// it updates the information itself.
bool replacedSince(const engine::AudioPlayer& player, const std::weak_ptr<engine::AudioItem>& item, bool hadItem) {
    auto current = player.currentItem();
    const bool same = hadItem ? current && current == item.lock() : !current;
    if (same) return false;
    return !current || player.automaticallyUpdateNowPlayingInfo();
}

}  // namespace

void update(const std::shared_ptr<engine::AudioPlayer>& player, const foundation::Dictionary& metadata) {
    // The app's metadata replaces the track's: the track's artwork, still
    // loading, must not land over it.
    player->cancelItemArtwork();
    auto& state = imageTaskState();
    std::lock_guard lock(state.mutex);
    if (state.currentImageTask) state.currentImageTask->cancel();
    const uint64_t generation = ++state.generation;

    const auto& controller = player->nowPlayingInfoController();
    controller->set(nowPlayingValues(metadata));

    auto artworkURL = MediaURL::create(foundation::valueAt(metadata, "artwork"));
    if (!artworkURL) {
        controller->set(engine::MediaItemProperty::artwork(nullptr));
        return;
    }
    std::weak_ptr<engine::AudioPlayer> weakPlayer = player;
    std::weak_ptr<engine::AudioItem> weakItem = player->currentItem();
    const bool hadItem = !weakItem.expired();
    state.currentImageTask = platform::URLSession::sharedSession()->dataTaskWithURL(
        artworkURL->value, [weakPlayer, weakItem, hadItem, generation](const std::optional<foundation::Data>& data,
                                                                       const std::optional<platform::URLResponse>&,
                                                                       const std::optional<platform::NSError>& error) {
            if (!data || error) return;
            auto image = platform::imageWithData(*data);
            if (!image) return;
            auto artwork = makeArtwork(std::move(image));
            auto& tasks = imageTaskState();
            std::lock_guard tasksLock(tasks.mutex);
            if (tasks.generation != generation) return;
            auto live = weakPlayer.lock();
            if (!live || replacedSince(*live, weakItem, hadItem)) return;
            live->nowPlayingInfoController()->set(engine::MediaItemProperty::artwork(std::move(artwork)));
        });
    state.currentImageTask->resume();
}

}  // namespace queueplayer::Metadata
