// Helpers of the GStreamer benchmarks: a test MP3 made once, and playing a
// file to a WAV file through the player classes as fast as decoding allows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

#include "foundation/NotificationCenter.h"
#include "platform/AVPlayer.h"
#include "platform/gst/GstBackend.h"

namespace gstbench {

namespace fs = std::filesystem;

// A 44.1 kHz stereo MP3 of `buffers` x 1024 frames in a folder of its own,
// removed with it; mp3 is empty when it could not be made.
struct Media {
    fs::path dir;
    fs::path mp3;
    explicit Media(int buffers) {
        dir = fs::temp_directory_path() / ("corvessa-gst-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        mp3 = dir / "media.mp3";
        std::string make = "gst-launch-1.0 -q audiotestsrc num-buffers=" + std::to_string(buffers) +
                           " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! lamemp3enc ! "
                           "filesink location=" +
                           mp3.string();
        if (std::system(make.c_str()) != 0) mp3.clear();
    }
    ~Media() { fs::remove_all(dir); }
};

// Loads the keys the playback engine loads before it makes an item (the
// asset's metadata, then "playable") and waits for them; false when they
// did not load within two minutes or the asset is not playable.
inline bool loadAsTheEngineDoes(const std::shared_ptr<platform::AVURLAsset>& asset) {
    namespace keys = platform::assetkeys;
    std::mutex mutex;
    std::condition_variable done;
    int loaded = 0;
    auto count = [&] {
        std::lock_guard lock(mutex);
        ++loaded;
        done.notify_all();
    };
    asset->loadValuesAsynchronouslyForKeys(
        {keys::CommonMetadata, keys::AvailableChapterLocales, keys::AvailableMetadataFormats, keys::Duration}, count);
    asset->loadValuesAsynchronouslyForKeys({keys::Playable}, count);
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(120), [&] { return loaded == 2; })) return false;
    return asset->isPlayable();
}

// Plays source to the WAV file out through AVPlayer, the item carrying mix
// (when given); false when it did not end within two minutes. With
// loadKeys, the asset's keys load first, as in the application.
inline bool playToWav(const std::string& source, const std::string& out,
                      std::shared_ptr<platform::AVAudioMix> mix = nullptr, bool loadKeys = false) {
    platform::MediaBackend::setCurrent(
        platform::gst::makeBackend({.output = platform::gst::AudioOutput::wavFile(out)}));
    auto asset = platform::AVURLAsset::create(foundation::URL::fileURL(source));
    if (loadKeys && !loadAsTheEngineDoes(asset)) return false;
    auto item = platform::AVPlayerItem::create(asset);
    if (mix) item->setAudioMix(std::move(mix));
    auto player = platform::AVPlayer::create(item);
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName(platform::AVPlayerItemDidPlayToEndTimeNotification, item.get(),
                                           [&](const foundation::Notification&) {
                                               std::lock_guard lock(mutex);
                                               ended = true;
                                               done.notify_all();
                                           });
    player->play();
    std::unique_lock lock(mutex);
    bool ok = done.wait_for(lock, std::chrono::seconds(120), [&] { return ended; });
    lock.unlock();
    center.removeObserver(token);
    player.reset();
    platform::MediaBackend::setCurrent(nullptr);
    return ok;
}

}  // namespace gstbench
