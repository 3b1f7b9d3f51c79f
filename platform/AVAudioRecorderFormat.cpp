/*
 * Turns a file URL and a settings dictionary into one checked RecorderFormat, or an NSError saying
 * why it cannot. resolveRecorderFormat picks the codec from AVFormatIDKey or the lowercased
 * extension. It then runs the pick steps in a fixed order: container, sample rate, channels, bit
 * rate, sample layout. Each step fills fields of the same RecorderFormat or returns the first
 * error. The order matters: the rate and channel checks read the codec, the bit-rate floor reads
 * rate and channels, and the sample layout reads the container.
 */
#include "platform/AVAudioRecorderFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "platform/AVAudioSession.h"
#include "platform/AVAudioSettings.h"

namespace platform {
namespace {

using foundation::Dictionary;
using foundation::Value;

NSError unsupported(std::string why) {
    return NSError{NSOSStatusErrorDomain, kAudioFormatUnsupportedDataFormatError,
                   "The recording settings are not supported: " + std::move(why)};
}

// A settings number: integers and doubles alike; booleans count as 0 or 1.
std::optional<double> number(const Dictionary& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    if (auto d = it->second.asDouble()) return *d;
    if (auto i = it->second.asInteger()) return double(*i);
    if (auto b = it->second.asBool()) return *b ? 1.0 : 0.0;
    // A present key holding neither a number nor a boolean reads as absent, so its setting falls
    // back to the default.
    return std::nullopt;
}

std::optional<bool> flag(const Dictionary& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    if (auto b = it->second.asBool()) return *b;
    // Numbers count as flags too: 0 is false, and anything else, NaN included, is true.
    if (auto n = number(settings, key)) return *n != 0;
    return std::nullopt;
}

std::string lower(std::string s) {
    // Casting to unsigned char keeps tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string formatName(uint32_t id) {
    std::string s;
    // Takes the four bytes of id from the highest down and shows each unprintable byte as '?', for
    // use in error messages.
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((id >> shift) & 0xFF);
        s += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return "'" + s + "'";
}

// Without a format identifier the file name decides, as it would for a
// user picking a file type.
uint32_t formatForExtension(const std::string& ext) {
    if (ext == "m4a" || ext == "mp4" || ext == "aac") return kAudioFormatMPEG4AAC;
    if (ext == "flac") return kAudioFormatFLAC;
    // Any other extension, or none, falls back to linear PCM; the container check then decides
    // whether it fits.
    return kAudioFormatLinearPCM;
}

std::optional<NSError> pickContainer(RecorderFormat& f, const std::string& ext) {
    // An empty extension gives each codec its first container: MP4, FLAC or WAV.
    bool none = ext.empty();
    switch (f.codec) {
        case RecorderCodec::AAC:
        case RecorderCodec::ALAC:
            if (none || ext == "m4a" || ext == "mp4" || ext == "m4b" || ext == "mov") {
                f.container = RecorderContainer::MP4;
                return std::nullopt;
            }
            break;
        case RecorderCodec::FLAC:
            if (none || ext == "flac") {
                f.container = RecorderContainer::FLAC;
                return std::nullopt;
            }
            break;
        case RecorderCodec::ULaw:
        case RecorderCodec::ALaw:
            if (none || ext == "wav" || ext == "wave") {
                f.container = RecorderContainer::WAV;
                return std::nullopt;
            }
            break;
        case RecorderCodec::LinearPCM:
            if (none || ext == "wav" || ext == "wave") {
                f.container = RecorderContainer::WAV;
                return std::nullopt;
            }
            if (ext == "aif" || ext == "aiff" || ext == "aifc") {
                f.container = RecorderContainer::AIFF;
                return std::nullopt;
            }
            break;
    }
    // Linear PCM into a .caf file, or AAC into a .wav file, ends here.
    return unsupported("no container here can hold this format in a ." + ext + " file");
}

std::optional<NSError> pickSampleRate(RecorderFormat& f, std::optional<double> rate) {
    // NaN and infinity are errors. 0 or a missing key keeps the default: 44100, or 8000 for ULaw
    // and ALaw.
    if (rate && !std::isfinite(*rate)) return unsupported("the sample rate is not a number");
    if (!rate || *rate == 0) return std::nullopt;  // the default
    // Only whole rates from 1000 to 384000 pass, so 44100.5 fails; the codec checks below narrow
    // the range further.
    if (*rate < 1000 || *rate > 384000 || std::floor(*rate) != *rate)
        return unsupported("sample rate " + std::to_string(*rate) + " Hz");
    f.sampleRate = int(*rate);
    static constexpr int aacRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                                       32000, 44100, 48000, 64000, 88200, 96000};
    if (f.codec == RecorderCodec::AAC &&
        std::find(std::begin(aacRates), std::end(aacRates), f.sampleRate) == std::end(aacRates))
        return unsupported("AAC cannot be encoded at " + std::to_string(f.sampleRate) + " Hz");
    if (f.codec == RecorderCodec::ALAC && (f.sampleRate < 4000 || f.sampleRate > 96000))
        return unsupported("ALAC cannot be encoded at " + std::to_string(f.sampleRate) + " Hz");
    if ((f.codec == RecorderCodec::ULaw || f.codec == RecorderCodec::ALaw) &&
        (f.sampleRate < 8000 || f.sampleRate > 192000))
        return unsupported("companded audio cannot be written at " + std::to_string(f.sampleRate) + " Hz");
    return std::nullopt;
}

std::optional<NSError> pickChannels(RecorderFormat& f, std::optional<double> channels) {
    if (channels && !std::isfinite(*channels)) return unsupported("the channel count is not a number");
    // 0 or a missing key keeps the default of one channel.
    if (!channels || *channels == 0) return std::nullopt;
    // Only whole counts from 1 to 8 pass, so 2.5 and 9 both fail.
    if (*channels < 1 || *channels > 8 || std::floor(*channels) != *channels)
        return unsupported("channel count " + std::to_string(*channels));
    f.channels = int(*channels);
    bool stereoAtMost = f.codec == RecorderCodec::AAC || f.codec == RecorderCodec::ALAC ||
                        f.codec == RecorderCodec::ULaw || f.codec == RecorderCodec::ALaw;
    if (stereoAtMost && f.channels > 2) return unsupported("this format is recorded here in mono or stereo only");
    return std::nullopt;
}

std::optional<NSError> pickBitRate(RecorderFormat& f, std::optional<double> bitRate) {
    // Only AAC reads a bit rate; other codecs ignore the key, even when it is not a number.
    if (!bitRate || f.codec != RecorderCodec::AAC) return std::nullopt;
    if (!std::isfinite(*bitRate) || *bitRate < 0) return unsupported("bit rate is not a positive number");
    if (*bitRate == 0) return std::nullopt;
    // The encoder's range; requests outside it get the nearest rate. The low
    // end grows with the samples to encode: libvo-aacenc crashes on its first
    // buffer below about 1/16 bit per sample (12 kb/s at 96 kHz stereo), so
    // the floor is a third above that.
    double floor = std::max(8000.0, double(f.sampleRate) * f.channels / 12.0);
    // At 96 kHz stereo the floor is 16000. At 44.1 kHz mono it is 3675, raised to 8000. A request
    // of 500000 is cut to 320000, and 4000 is raised to the floor.
    f.bitRate = int(std::clamp(*bitRate, std::ceil(floor), 320000.0));
    return std::nullopt;
}

std::optional<NSError> pickSampleLayout(RecorderFormat& f, const Dictionary& settings) {
    // The bit-depth hint is read only for codecs other than linear PCM, which takes its depth from
    // AVLinearPCMBitDepthKey alone.
    auto depth = number(settings, AVLinearPCMBitDepthKey);
    if (!depth && f.codec != RecorderCodec::LinearPCM) depth = number(settings, AVEncoderBitDepthHintKey);
    if (depth && !std::isfinite(*depth)) return unsupported("the bit depth is not a number");
    // Samples are integer unless the flag says float. The flag is read for every codec but kept
    // only for linear PCM.
    bool isFloat = flag(settings, AVLinearPCMIsFloatKey).value_or(false);
    switch (f.codec) {
        case RecorderCodec::LinearPCM: {
            f.isFloat = isFloat;
            // Depths far from any valid one would not fit the int they are kept in.
            if (depth && (*depth < 0 || *depth > 64))
                return unsupported("linear PCM of " + std::to_string(*depth) + " bits");
            // Without a depth, float samples default to 32 bits and integer samples to 16.
            f.bitDepth = depth ? int(*depth) : (isFloat ? 32 : 16);
            bool okDepth = isFloat ? (f.bitDepth == 32 || f.bitDepth == 64)
                                   : (f.bitDepth == 8 || f.bitDepth == 16 || f.bitDepth == 24 || f.bitDepth == 32);
            // The second test catches fractions dropped by the int cast. 24.5 becomes 24, which is
            // a valid depth, but 24.0 differs from 24.5, so it still fails.
            if (!okDepth || double(f.bitDepth) != depth.value_or(f.bitDepth))
                return unsupported("linear PCM of " + std::to_string(depth.value_or(f.bitDepth)) + " bits" +
                                   (isFloat ? " float" : ""));
            bool aiff = f.container == RecorderContainer::AIFF;
            // Byte order defaults to the container's own: big-endian for AIFF, little-endian for
            // WAV.
            f.isBigEndian = flag(settings, AVLinearPCMIsBigEndianKey).value_or(aiff);
            // 8-bit integer samples pass in AIFF even when marked little-endian.
            if (aiff && (f.isFloat || (!f.isBigEndian && f.bitDepth > 8)))
                return unsupported("AIFF holds big-endian integer samples only");
            if (!aiff && f.isBigEndian) return unsupported("WAV holds little-endian samples only");
            return std::nullopt;
        }
        case RecorderCodec::ALAC:
        case RecorderCodec::FLAC:
            // 16 bits unless more are asked for; the encoders take 16, 24 or 32.
            f.bitDepth = depth && *depth > 16 ? (f.codec == RecorderCodec::FLAC ? 24 : 32) : 16;
            return std::nullopt;
        case RecorderCodec::AAC:
        case RecorderCodec::ULaw:
        // AAC always gets 16 bits and ULaw and ALaw always 8, whatever the settings ask.
        case RecorderCodec::ALaw: f.bitDepth = f.codec == RecorderCodec::AAC ? 16 : 8; return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::variant<RecorderFormat, NSError> resolveRecorderFormat(const foundation::URL& url, const Dictionary& settings) {
    // Checked first, so a URL that is not a file URL fails before any setting is read.
    if (!url.isFileURL()) return NSError{NSOSStatusErrorDomain, -43, "The recording URL is not a file URL"};
    std::string ext = lower(url.pathExtension());

    RecorderFormat f;
    uint32_t id = formatForExtension(ext);
    // A present AVFormatIDKey overrides the extension. One that is not a number fails here rather
    // than being ignored.
    if (auto it = settings.find(AVFormatIDKey); it != settings.end()) {
        auto n = number(settings, AVFormatIDKey);
        // 4294967295 is the largest uint32_t, so the cast below stays in range; fractions are
        // truncated.
        if (!n || !std::isfinite(*n) || *n < 0 || *n > 4294967295.0)
            return unsupported("the format identifier is not a number");
        id = uint32_t(*n);
    }
    switch (id) {
        case kAudioFormatLinearPCM: f.codec = RecorderCodec::LinearPCM; break;
        case kAudioFormatMPEG4AAC: f.codec = RecorderCodec::AAC; break;
        case kAudioFormatAppleLossless: f.codec = RecorderCodec::ALAC; break;
        case kAudioFormatFLAC: f.codec = RecorderCodec::FLAC; break;
        case kAudioFormatULaw:
            f.codec = RecorderCodec::ULaw;
            // ULaw and ALaw default to 8000 Hz instead of 44100; an explicit rate still replaces
            // it.
            f.sampleRate = 8000;
            break;
        case kAudioFormatALaw:
            f.codec = RecorderCodec::ALaw;
            f.sampleRate = 8000;
            break;
        // Any other identifier is named in the error by its four bytes.
        default: return unsupported("no encoder here for format " + formatName(id));
    }
    // With an explicit format, the extension must still fit it: AAC into a .flac file fails here.
    if (auto e = pickContainer(f, ext)) return *e;
    if (auto e = pickSampleRate(f, number(settings, AVSampleRateKey))) return *e;
    if (auto e = pickChannels(f, number(settings, AVNumberOfChannelsKey))) return *e;
    if (auto e = pickBitRate(f, number(settings, AVEncoderBitRateKey))) return *e;
    if (auto e = pickSampleLayout(f, settings)) return *e;
    return f;
}

}  // namespace platform
