// What a recorder writes: the codec, the container and the sample layout
// that a settings dictionary and a file name ask for, checked against what
// the encoders here can do. One function decides; the recorder and its
// backends only read the result.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/MediaTypes.h"

namespace platform {

enum class RecorderCodec { LinearPCM, AAC, ALAC, FLAC, ULaw, ALaw };
enum class RecorderContainer { WAV, AIFF, MP4, FLAC };

struct RecorderFormat {
    RecorderCodec codec = RecorderCodec::LinearPCM;
    RecorderContainer container = RecorderContainer::WAV;
    int sampleRate = 44100;
    int channels = 1;
    int bitRate = 0;           // AAC only; 0 lets the encoder choose
    int bitDepth = 16;         // bits a sample of linear PCM, ALAC and FLAC
    bool isFloat = false;      // linear PCM only
    bool isBigEndian = false;  // linear PCM only (AIFF)
};

// Error code (in the OSStatus domain) of settings that no encoder here can
// honour.
inline constexpr int64_t kAudioFormatUnsupportedDataFormatError = 1718449215;  // 'fmt?'

// The format for a recording into url with settings, or the error that
// says why it cannot be made.
std::variant<RecorderFormat, NSError> resolveRecorderFormat(const foundation::URL& url,
                                                            const foundation::Dictionary& settings);

}  // namespace platform
