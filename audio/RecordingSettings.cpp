// The recorder's file and settings: where a new recording goes, and the
// settings dictionary that tells the system recorder how to encode it.
#include <cmath>

#include "audio/AudioExceptions.h"
#include "audio/AudioUtils.h"
#include "foundation/Uuid.h"
#include "platform/AVAudioSettings.h"
#include "sdk/AppContext.h"
#include "sdk/Exceptions.h"
#include "sdk/FileSystem.h"

namespace audio {
namespace {

// Every recording goes into this one subfolder of the chosen directory, and createRecordingUrl
// creates the subfolder when it is needed.
constexpr const char* kFolderName = "Ambrelo";
constexpr const char* kCreateFailed = "Failed to create recorder: ";

// Maps the module's strategy enum to the platform's strategy string. The return after the switch
// gives the constant strategy for a value outside the listed cases.
const char* strategyName(BitRateStrategy strategy) {
    switch (strategy) {
        case BitRateStrategy::constant: return platform::AVAudioBitRateStrategy_Constant;
        case BitRateStrategy::longTermAverage: return platform::AVAudioBitRateStrategy_LongTermAverage;
        case BitRateStrategy::variableConstrained: return platform::AVAudioBitRateStrategy_VariableConstrained;
        case BitRateStrategy::variable: return platform::AVAudioBitRateStrategy_Variable;
    }
    return platform::AVAudioBitRateStrategy_Constant;
}

}  // namespace

// Throws AppContextLostException when the context or its file system is gone. Only an explicit
// document choice selects the documents directory; an empty optional gives the caches directory.
// The true argument marks the URL as a directory.
foundation::URL AudioUtils::recordingDirectory(const std::shared_ptr<sdk::AppContext>& context,
                                               const std::optional<RecordingDirectory>& directory) {
    auto fileSystem = context ? context->fileSystem() : nullptr;
    if (!fileSystem) throw sdk::AppContextLostException();
    const bool document = directory == RecordingDirectory::document;
    return foundation::URL::fileURL(document ? fileSystem->documentDirectory() : fileSystem->cachesDirectory(), true);
}

// A '/' in the extension would add a path component and a NUL would end the path, so both are
// rejected. The extension follows the UUID directly: ".m4a" gives recording-<uuid>.m4a, and an
// extension with no dot is joined onto the UUID.
foundation::URL AudioUtils::createRecordingUrl(const foundation::URL& directory, const RecordingOptions& options) {
    if (options.extension.find('/') != std::string::npos || options.extension.find('\0') != std::string::npos) {
        throw AudioRecordingException(std::string(kCreateFailed) + "the extension may hold no '/' or NUL");
    }
    const auto folder = directory.appendingPathComponent(kFolderName);
    // The folder is made to exist before a path inside it is returned, so the recorder can write
    // there straight away.
    sdk::FileSystem().ensureDirExists(folder.path());
    return folder.appendingPathComponent("recording-" + foundation::newUuidString() + options.extension);
}

// For the two variable strategies, quality goes under the VBR quality key. Otherwise, including
// when no strategy is set, it goes under the plain quality key, because an empty optional never
// equals an enum value. Sample rate, channel count and bit rate are always set; the other fields
// are set only when present.
foundation::Dictionary AudioUtils::createRecordingOptions(const RecordingOptions& options) {
    using namespace platform;
    foundation::Dictionary settings;
    const bool vbr = options.bitRateStrategy == BitRateStrategy::variable ||
                     options.bitRateStrategy == BitRateStrategy::variableConstrained;
    if (options.bitRateStrategy) settings[AVEncoderBitRateStrategyKey] = strategyName(*options.bitRateStrategy);
    settings[vbr ? AVEncoderAudioQualityForVBRKey : AVEncoderAudioQualityKey] = options.audioQuality;
    settings[AVSampleRateKey] = options.sampleRate;
    settings[AVNumberOfChannelsKey] = options.numberOfChannels;
    settings[AVEncoderBitRateKey] = options.bitRate;
    if (options.bitDepthHint) settings[AVEncoderBitDepthHintKey] = *options.bitDepthHint;
    if (options.linearPCMBitDepth) settings[AVLinearPCMBitDepthKey] = *options.linearPCMBitDepth;
    if (options.linearPCMIsBigEndian) settings[AVLinearPCMIsBigEndianKey] = *options.linearPCMIsBigEndian;
    if (options.linearPCMIsFloat) settings[AVLinearPCMIsFloatKey] = *options.linearPCMIsFloat;
    // When getFormatIDFromString does not recognise the format string, AVFormatIDKey is simply
    // left unset and no error is raised.
    if (options.outputFormat) {
        if (auto id = getFormatIDFromString(*options.outputFormat)) settings[AVFormatIDKey] = int64_t(*id);
    }
    return settings;
}

// Makes a fresh file URL, then creates the system recorder with the built settings. If that fails,
// it throws AudioRecordingException carrying the NSError's description.
std::shared_ptr<platform::AVAudioRecorder> AudioUtils::createRecorder(const foundation::URL& directory,
                                                                      const RecordingOptions& options) {
    const auto url = createRecordingUrl(directory, options);
    platform::NSError error;
    auto recorder = platform::AVAudioRecorder::initWithURL(url, createRecordingOptions(options), &error);
    if (!recorder) throw AudioRecordingException(kCreateFailed + error.localizedDescription);
    recorder->setMeteringEnabled(options.isMeteringEnabled);
    return recorder;
}

}  // namespace audio
