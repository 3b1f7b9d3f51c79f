/*
 * Puts an MTAudioProcessingTap on the first track of the player's current item through a new audio
 * mix. Each processing cycle's samples, split into one float vector per channel, go to a callback.
 * A heap Context links the processor and the C callbacks: installTap creates it, tapInit adopts it
 * as the tap's storage and tapFinalize deletes it. Uninstall only clears its valid flag, because a
 * cycle may still be running. A mutex guards the processor's own state; invalidate is final, after
 * which installTap answers false and uninstallTap does nothing.
 */
#include "audio/AudioTapProcessor.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "foundation/Log.h"
#include "platform/AVAudioMix.h"

namespace audio {

using namespace platform;

// One per tap: made by tapInit, freed by tapFinalize when the platform lets
// go of the tap (after any cycle in flight).
struct AudioTapProcessor::Context {
    // Set by tapInit and cleared on uninstall; tapProcess calls back only while it is set.
    std::atomic<bool> valid{false};
    // Written by tapPrepare: true only for linear PCM with float samples, the layout splitChannels
    // reads.
    std::atomic<bool> isFloat{true};
    SampleBufferCallback callback;  // fixed before the tap reaches an item
};

namespace {

constexpr const char* kTapLog = "ambrelo.tap";

void tapInit(MTAudioProcessingTap*, void* clientInfo, void** storageOut) {
    // clientInfo is the context the processor made for this tap.
    auto* context = static_cast<AudioTapProcessor::Context*>(clientInfo);
    if (context) context->valid.store(true);
    *storageOut = context;
}

// Runs once the platform lets go of the tap; this is the only place a Context is freed.
void tapFinalize(MTAudioProcessingTap* tap) {
    delete static_cast<AudioTapProcessor::Context*>(MTAudioProcessingTapGetStorage(tap));
}

void tapPrepare(MTAudioProcessingTap* tap, CMItemCount, const AudioStreamBasicDescription* format) {
    auto* context = static_cast<AudioTapProcessor::Context*>(MTAudioProcessingTapGetStorage(tap));
    if (!format) return;
    if (format->mFormatID != kAudioFormatLinearPCM) {
        foundation::systemLog(foundation::LogLevel::Info, kTapLog, "Audio Format ID for audioProcessingTap: LinearPCM");
    }
    const bool isFloat = format->mFormatFlags & kAudioFormatFlagIsFloat;
    if (!isFloat) {
        foundation::systemLog(foundation::LogLevel::Info, kTapLog,
                              "Audio Format ID for audioProcessingTap: Float only");
    }
    // A non-float or non-PCM format turns callbacks off for the item instead of failing
    // preparation.
    if (context) context->isFloat.store(isFloat && format->mFormatID == kAudioFormatLinearPCM);
}

void tapProcess(MTAudioProcessingTap* tap, CMItemCount frames, MTAudioProcessingTapFlags, AudioBufferList* list,
                CMItemCount* framesOut, MTAudioProcessingTapFlags* flagsOut) {
    // Source audio is fetched into the list the platform passes and left unchanged; the tap only
    // reads it.
    const OSStatus status = MTAudioProcessingTapGetSourceAudio(tap, frames, list, flagsOut, nullptr, framesOut);
    if (status != noErr || !list || list->mNumberBuffers == 0) return;
    auto* context = static_cast<AudioTapProcessor::Context*>(MTAudioProcessingTapGetStorage(tap));
    if (!context || !context->valid.load(std::memory_order_acquire) || !context->isFloat.load()) return;
    if (!context->callback) return;
    // Only the frames actually fetched are read.
    const CMItemCount fetched = framesOut ? std::min(*framesOut, frames) : frames;
    // The timestamp argument is always 0.0.
    context->callback(AudioTapProcessor::splitChannels(*list, fetched), 0.0);
}

}  // namespace

std::vector<std::vector<float>> AudioTapProcessor::splitChannels(const AudioBufferList& list, int64_t frames) {
    std::vector<std::vector<float>> channels;
    // A negative frame count is treated as zero, which gives empty vectors.
    if (frames <= 0) frames = 0;
    const uint32_t buffers = std::min(list.mNumberBuffers, AudioBufferList::kMaxBuffers);
    for (uint32_t b = 0; b < buffers; ++b) {
        const AudioBuffer& buffer = list.mBuffers[b];
        const uint32_t n = buffer.mNumberChannels;
        // Buffers without data or channels are skipped, so fewer vectors than channels may come
        // back.
        if (!buffer.mData || n == 0) continue;
        const auto* data = static_cast<const float*>(buffer.mData);
        // Frames the buffer actually holds: one 2-channel buffer of 4096 bytes holds 4096 / (4 ×
        // 2) = 512, so with 1024 frames requested each channel gets 512 samples.
        const size_t available = buffer.mDataByteSize / (sizeof(float) * size_t(n));
        const size_t count = std::min<size_t>(size_t(frames), available);
        for (uint32_t c = 0; c < n; ++c) {
            std::vector<float> samples(count);
            // Sample c of frame f sits at f × n + c in an interleaved buffer; a non-interleaved
            // list has one buffer per channel, with n = 1.
            for (size_t f = 0; f < count; ++f) samples[f] = data[f * n + c];
            channels.push_back(std::move(samples));
        }
    }
    return channels;
}

AudioTapProcessor::AudioTapProcessor(std::shared_ptr<AVPlayer> player) : player_(std::move(player)) {}

AudioTapProcessor::~AudioTapProcessor() { invalidate(); }

bool AudioTapProcessor::installTap() {
    std::lock_guard lock(mutex_);
    // An installed processor answers true again; an invalidated one answers false.
    if (invalidated_ || installed_) return installed_;
    auto item = player_ ? player_->currentItem() : nullptr;
    if (!item) return false;
    auto tracks = item->tracks();
    // Only the item's first track gets the tap.
    if (tracks.empty() || !tracks.front() || !tracks.front()->assetTrack()) return false;
    auto mix = AVMutableAudioMix::audioMix();
    auto parameters = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(tracks.front()->assetTrack());
    if (!mix || !parameters) return false;

    auto* context = new Context();
    // The callback is copied at install time, so a later setSampleBufferCallback reaches only taps
    // installed after it.
    context->callback = callback_;
    MTAudioProcessingTapCallbacks callbacks;
    callbacks.version = kMTAudioProcessingTapCallbacksVersion_0;
    callbacks.clientInfo = context;
    callbacks.init = tapInit;
    callbacks.finalize = tapFinalize;
    callbacks.prepare = tapPrepare;
    callbacks.process = tapProcess;
    MTAudioProcessingTapRef tap;
    const OSStatus status =
        MTAudioProcessingTapCreate(nullptr, &callbacks, kMTAudioProcessingTapCreationFlag_PostEffects, &tap);
    if (status != noErr || !tap) {
        if (!tap) delete context;  // init never took it
        foundation::systemLog(foundation::LogLevel::Error, kTapLog,
                              "Failed to create audio processing tap: " + std::to_string(status));
        return false;
    }
    parameters->setAudioTapProcessor(tap);
    mix->setInputParameters({parameters});
    // Replaces whatever audio mix the item had.
    item->setAudioMix(mix);
    tap_ = std::move(tap);
    context_ = context;
    // Kept weakly, so the processor does not keep the item alive.
    item_ = item;
    installed_ = true;
    return true;
}

void AudioTapProcessor::uninstallLocked() {
    if (!installed_) return;
    // The item the tap went on, which need not be current any more.
    if (auto item = item_.lock()) item->setAudioMix(nullptr);
    installed_ = false;
    // The context is not freed here; tapFinalize does that. The release store pairs with the
    // acquire load in tapProcess.
    if (context_) context_->valid.store(false, std::memory_order_release);
    context_ = nullptr;
    tap_.reset();
    item_.reset();
}

void AudioTapProcessor::uninstallTap() {
    std::lock_guard lock(mutex_);
    // After invalidate the tap has already been uninstalled, so nothing more is done.
    if (!invalidated_) uninstallLocked();
}

void AudioTapProcessor::invalidate() {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
    callback_ = nullptr;
    uninstallLocked();
}

bool AudioTapProcessor::isTapInstalled() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

bool AudioTapProcessor::isTapInstalledOn(const std::shared_ptr<platform::AVPlayerItem>& item) const {
    std::lock_guard lock(mutex_);
    // False once the item is gone, since the weak pointer then yields null.
    return installed_ && item && item_.lock() == item;
}

void AudioTapProcessor::setSampleBufferCallback(SampleBufferCallback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

}  // namespace audio
