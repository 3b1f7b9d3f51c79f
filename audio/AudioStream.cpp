/*
 * Captures the microphone through an input tap on an audio engine and delivers it to JavaScript as
 * buffer events in the requested rate, channel count and encoding. start checks the format and
 * switches the shared session to recording. If any later step fails, it puts the session back
 * through SessionSnapshot. It then builds a Tap for this start and starts the engine. stop and the
 * destructor tear the engine down through teardownLocked under the same mutex. Each Tap converts
 * when the microphone format differs, interleaves the samples, stamps each buffer with seconds
 * since its first one and caps the buffers awaiting delivery.
 */
#include "audio/AudioStream.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioExceptions.h"
#include "foundation/Log.h"
#include "platform/AVAudioConverter.h"
#include "platform/AVAudioSession.h"
#include "sdk/ArrayBuffer.h"
#include "sdk/Exceptions.h"

namespace audio {
namespace {

using foundation::Dictionary;
using platform::AVAudioFormat;
using platform::AVAudioPCMBuffer;
using platform::AVAudioSession;

// The largest rate the format accepts; more is no microphone rate.
constexpr double kMaxSampleRate = 1e6;

// Formats a rate for the error message, truncating toward zero (44100.9 gives "44100"). NaN gives
// "0". Values beyond about ±9.2e18, infinities included, give the int64 limits, because casting a
// double outside int64's range is undefined behaviour.
std::string truncatedInteger(double value) {
    if (std::isnan(value)) return "0";
    if (value >= 9.2e18) return std::to_string(std::numeric_limits<int64_t>::max());
    if (value <= -9.2e18) return std::to_string(std::numeric_limits<int64_t>::min());
    return std::to_string(static_cast<int64_t>(value));
}

// The session as it was before a start, to put back when the start fails.
struct SessionSnapshot {
    platform::AVAudioSessionCategory category;
    platform::AVAudioSessionMode mode;
    platform::AVAudioSessionCategoryOptions options;
    bool active;

    static SessionSnapshot take(const AVAudioSession& s) {
        return {s.category(), s.mode(), s.categoryOptions(), s.isActive()};
    }
    // Puts back the category, mode and options. It deactivates only when the session was inactive
    // before, so a session that was already active stays active.
    void restore(AVAudioSession& s) const {
        s.setCategory(category, mode, options);
        if (!active) s.setActive(false);
    }
};

}  // namespace

// What one start's tap works with, on the capture thread only.
struct AudioStream::Tap {
    // Weak, so the tap, which the stream's engine holds through the tap closure, does not keep the
    // stream alive; once the stream is gone, buffers are dropped.
    std::weak_ptr<AudioStream> stream;
    std::shared_ptr<platform::AVAudioConverter> converter;
    std::shared_ptr<const AVAudioFormat> targetFormat;
    AudioStreamEncoding encoding;
    double sampleRate;
    int64_t channels;
    // Host time of this start's first buffer; timestamps are seconds from it, so every start
    // begins again at 0.
    std::optional<platform::AVAudioTime> startTimestamp;
    // Buffers sent to JavaScript and not yet delivered. A listener slower
    // than the microphone would otherwise let them pile up without end
    // (and everything queued for the JavaScript thread behind them): beyond
    // kMaxBuffersInFlight, buffers are dropped until it catches up.
    static constexpr int kMaxBuffersInFlight = 32;
    // Shared with each emit's completion callback, which decrements it on delivery, so the counter
    // stays valid even after this tap is gone.
    std::shared_ptr<std::atomic<int>> inFlight = std::make_shared<std::atomic<int>>(0);
    // Counts the drops during this start; only the first one logs.
    uint64_t dropped = 0;

    void handle(const std::shared_ptr<AVAudioPCMBuffer>& buffer, const platform::AVAudioTime& when) {
        if (!startTimestamp) startTimestamp = when;
        // converter is set only when the microphone format differs from the target and a converter
        // could be made; otherwise the microphone's buffers go out as they are.
        if (converter) {
            convertAndEmit(buffer, when);
        } else {
            emitBuffer(*buffer, when);
        }
    }

    void convertAndEmit(const std::shared_ptr<AVAudioPCMBuffer>& input, const platform::AVAudioTime& when) {
        // Output frames are scaled by the rate ratio: 4800 input frames at 48000 Hz converted to
        // 16000 Hz gives 1600, and a capacity of 1601. The extra frame leaves room for rounding,
        // and the clamp below the uint32 maximum keeps the +1 from overflowing the frame count.
        const double frames = targetFormat->sampleRate() * double(input->frameLength()) / input->format()->sampleRate();
        const double capacity = std::min(std::floor(frames), double(std::numeric_limits<uint32_t>::max() - 1)) + 1;
        auto output = AVAudioPCMBuffer::initWithPCMFormat(targetFormat, platform::AVAudioFrameCount(capacity));
        // If allocation fails, this buffer is dropped.
        if (!output) return;
        bool handedOver = false;
        platform::NSError error;
        auto status = converter->convertToBuffer(
            *output, &error, [&](platform::AVAudioPacketCount, platform::AVAudioConverterInputStatus* inputStatus) {
                // The input block hands over this one buffer once. A second request gets
                // NoDataNow, so the converter returns what it has made and keeps its state for the
                // next buffer instead of ending the stream as end-of-stream would.
                if (handedOver) {
                    *inputStatus = platform::AVAudioConverterInputStatus::NoDataNow;
                    return std::shared_ptr<AVAudioPCMBuffer>();
                }
                handedOver = true;
                *inputStatus = platform::AVAudioConverterInputStatus::HaveData;
                return input;
            });
        // A conversion error or an empty result emits nothing for this buffer.
        if (status == platform::AVAudioConverterOutputStatus::Error || output->frameLength() == 0) return;
        emitBuffer(*output, when);
    }

    void emitBuffer(AVAudioPCMBuffer& buffer, const platform::AVAudioTime& when) {
        const uint32_t frames = buffer.frameLength();
        if (frames == 0) return;
        const auto& format = *buffer.format();
        // Int16 bytes go out only when int16 was asked for and the buffer holds int16. Float32
        // buffers go out as float32 whatever the encoding, and any other sample format is dropped.
        const bool wantsInt16 = encoding == AudioStreamEncoding::int16;
        uint32_t sampleBytes = 0;
        if (wantsInt16 && format.commonFormat() == platform::AVAudioCommonFormat::PCMFormatInt16) {
            sampleBytes = 2;
        } else if (format.commonFormat() == platform::AVAudioCommonFormat::PCMFormatFloat32) {
            sampleBytes = 4;
        } else {
            return;
        }
        const uint32_t n = format.channelCount();
        foundation::Data data(size_t(frames) * n * sampleBytes);
        // Interleaved or mono data already has the output layout, so it is copied in one block of
        // frames × channels × sample-size bytes.
        if (format.isInterleaved() || n == 1) {
            std::memcpy(data.data(), buffer.channelBytes(0), data.size());
        } else {
            // Non-interleaved channels are woven together frame by frame: with two channels the
            // output runs L0 R0 L1 R1 and so on.
            uint8_t* out = data.data();
            for (uint32_t f = 0; f < frames; ++f) {
                for (uint32_t c = 0; c < n; ++c, out += sampleBytes) {
                    std::memcpy(out, buffer.channelBytes(c) + size_t(f) * sampleBytes, sampleBytes);
                }
            }
        }
        double timestamp = 0;
        if (startTimestamp) {
            timestamp = platform::AVAudioTime::secondsForHostTime(when.hostTime) -
                        platform::AVAudioTime::secondsForHostTime(startTimestamp->hostTime);
        }
        auto self = stream.lock();
        if (!self) return;
        // Beyond 32 undelivered buffers this one is dropped. dropped is never reset during a
        // start, so the warning appears once per start.
        if (inFlight->load() >= kMaxBuffersInFlight) {
            if (dropped++ == 0) {
                foundation::systemLog(foundation::LogLevel::Warning, "AudioStream",
                                      "The listener falls behind the microphone: buffers are dropped");
            }
            return;
        }
        // Counted before emit, so the completion callback's decrement always has a matching
        // increment.
        inFlight->fetch_add(1);
        self->emit(kBufferEvent,
                   Dictionary{{"data", sdk::ArrayBuffer(std::move(data)).toValue()},
                              {"sampleRate", sampleRate},
                              {"channels", channels},
                              {"timestamp", timestamp}},
                   [inFlight = inFlight] { inFlight->fetch_sub(1); });
    }
};

// Keeps the header's defaults: 48000 Hz, one channel, float32.
AudioStream::AudioStream(std::string id) : AudioComponent(std::move(id)) {}

AudioStream::AudioStream(const AudioStreamOptions& options, std::string id)
    : AudioComponent(std::move(id)),
      requestedSampleRate_(options.sampleRate),
      requestedChannels_(options.channels),
      encoding_(options.encoding) {}

// Ends the engine without emitting a status event or touching the session, unlike stop.
AudioStream::~AudioStream() {
    std::lock_guard lock(mutex_);
    teardownLocked();
}

double AudioStream::sampleRate() const {
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

int64_t AudioStream::channels() const {
    std::lock_guard lock(mutex_);
    return channels_;
}

std::string AudioStream::unsupportedFormatMessage(double sampleRate, int64_t channels, AudioStreamEncoding encoding) {
    return "The audio format (" + truncatedInteger(sampleRate) + " Hz, " + std::to_string(channels) + " ch, " +
           (encoding == AudioStreamEncoding::int16 ? "int16" : "float32") +
           ") is not supported by this device. Try a different sample rate (48000, 44100, or 16000) or reduce the "
           "channel count to 1.";
}

void AudioStream::start() {
    std::lock_guard lock(mutex_);
    // A start that passed the released-object check as JavaScript released
    // the stream: the release hook has run or waits for this lock, so
    // nothing may start now.
    if (isReleased()) throw sdk::ReleasedObjectException("AudioStream");
    // A second start while streaming keeps the running engine.
    if (isStreaming_) return;

    // The requested format first: a rate or channel count that no format can
    // hold fails before the session changes.
    std::shared_ptr<const AVAudioFormat> target;
    // The rate must be finite, positive and at most 1e6, and channels between 1 and the uint32
    // maximum. Anything else, or a format the platform refuses, throws the message for the
    // requested values while the session is still untouched.
    const bool rateOk =
        std::isfinite(requestedSampleRate_) && requestedSampleRate_ > 0 && requestedSampleRate_ <= kMaxSampleRate;
    if (rateOk && requestedChannels_ > 0 && requestedChannels_ <= std::numeric_limits<uint32_t>::max()) {
        target = AVAudioFormat::initWithCommonFormat(
            encoding_ == AudioStreamEncoding::int16 ? platform::AVAudioCommonFormat::PCMFormatInt16
                                                    : platform::AVAudioCommonFormat::PCMFormatFloat32,
            requestedSampleRate_, platform::AVAudioChannelCount(requestedChannels_), true);
    }
    if (!target)
        throw AudioStreamException(unsupportedFormatMessage(requestedSampleRate_, requestedChannels_, encoding_));

    auto session = AVAudioSession::sharedInstance();
    const auto before = SessionSnapshot::take(*session);
    // Record category in measurement mode, then the preferred rate, then activation. Each step
    // runs only when the previous one succeeded, and the first error goes to fail.
    auto error =
        session->setCategory(platform::AVAudioSessionCategoryRecord, platform::AVAudioSessionModeMeasurement, 0);
    if (!error) error = session->setPreferredSampleRate(requestedSampleRate_);
    if (!error) error = session->setActive(true);
    // Restores the snapshot and throws. A local engine, if one was made, is destroyed as the stack
    // unwinds, so nothing that was started stays running.
    auto fail = [&](const std::string& description) {
        before.restore(*session);
        throw AudioSessionErrorException(description);
    };
    if (error) fail(error->localizedDescription);

    auto engine = std::make_unique<platform::AVAudioEngine>();
    auto& input = engine->inputNode();
    // The input's format on bus 0; none means there is no microphone to capture from.
    auto microphone = input.outputFormatForBus(0);
    if (!microphone) fail("No audio input is available");

    auto tap = std::make_shared<Tap>();
    // Each start gets a fresh Tap, so the converter, start time, in-flight count and drop count
    // never carry over from an earlier start.
    tap->stream = std::static_pointer_cast<AudioStream>(shared_from_this());
    tap->targetFormat = target;
    tap->encoding = encoding_;
    tap->sampleRate = requestedSampleRate_;
    tap->channels = requestedChannels_;
    if (microphone->sampleRate() != target->sampleRate() || microphone->channelCount() != target->channelCount() ||
        microphone->commonFormat() != target->commonFormat()) {
        tap->converter = platform::AVAudioConverter::initFromFormat(microphone, target);
        if (!tap->converter) {
            // No conversion possible: deliver what the input gives.
            tap->sampleRate = microphone->sampleRate();
            tap->channels = microphone->channelCount();
        }
    }
    // The tap counts microphone frames: a tenth of a second of them.
    const auto bufferSize = platform::AVAudioFrameCount(microphone->sampleRate() * 0.1);
    // The tap is installed in the microphone's own format; at 48000 Hz bufferSize asks for 4800
    // frames per call.
    const bool installed = input.installTapOnBus(
        0, bufferSize, microphone, [tap](const std::shared_ptr<AVAudioPCMBuffer>& buffer, platform::AVAudioTime when) {
            tap->handle(buffer, when);
        });
    if (!installed) fail("The input tap could not be installed");

    platform::NSError startError;
    if (!engine->startAndReturnError(&startError)) {
        // The tap is removed before the engine is dropped; fail then restores the session and
        // throws.
        input.removeTapOnBus(0);
        engine.reset();
        fail(startError.localizedDescription);
    }
    // State is published only after the engine runs, so sampleRate and channels report what the
    // tap actually delivers: the microphone's values when no converter could be made.
    audioEngine_ = std::move(engine);
    sampleRate_ = tap->sampleRate;
    channels_ = tap->channels;
    isStreaming_ = true;
    emit(kStatusEvent, Dictionary{{"isStreaming", true}});
}

bool AudioStream::teardownLocked() {
    if (!audioEngine_) return false;
    // The tap is removed before the engine stops. The answer is whether the stream was marked
    // streaming, read and cleared in one atomic step; it is false when no engine existed.
    audioEngine_->inputNode().removeTapOnBus(0);
    audioEngine_->stop();
    audioEngine_.reset();
    const bool wasStreaming = isStreaming_.exchange(false);
    return wasStreaming;
}

void AudioStream::stop() {
    std::lock_guard lock(mutex_);
    // Nothing happens when idle, so the status event and session deactivation happen at most once
    // per start.
    if (!isStreaming_) return;
    teardownLocked();
    emit(kStatusEvent, Dictionary{{"isStreaming", false}});
    // Deactivation errors are ignored; other apps are notified that they may resume.
    AVAudioSession::sharedInstance()->setActive(false,
                                                platform::AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation);
}

void AudioStream::sharedObjectWillRelease() {
    // Stops first, so a streaming object reports its stop and releases the session before the base
    // release runs.
    stop();
    AudioComponent::sharedObjectWillRelease();
}

// Drops this stream from the registry, so deactivateSession's check no longer sees it.
void AudioStream::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

}  // namespace audio
