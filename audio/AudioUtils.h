// AudioUtils: how every player of the module turns an AudioSource into a
// system player item, and the audio-mode check.
//
// Data URIs of audio ("data:audio/<type>;base64,<data>") are decoded into
// a file named by a new UUID with the type's preferred extension (".dat"
// for a type we do not know). The files live in one private folder (mode
// 0700) of the temporary directory, made on first use; a file is removed
// when the last reference to the item made from it goes, and the whole
// folder when the process exits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/AudioRecords.h"
#include "foundation/Url.h"
#include "platform/AVAudioRecorder.h"
#include "platform/AVPlayerItem.h"

namespace sdk {
class AppContext;
}

namespace audio {

// The timescale the players seek with: nanoseconds.
inline constexpr int32_t kNanoTimescale = 1000000000;

class AudioUtils {
public:
    // None for no source or a source without uri. Remote URLs get the
    // source's headers (the asset refuses malformed ones), local files play
    // unchanged, audio data URIs play from a temporary file; a data URI that
    // cannot be decoded is handed to the asset as it is, and fails there.
    static std::shared_ptr<platform::AVPlayerItem> createAVPlayerItem(const std::optional<AudioSource>& source);
    // Whether createAVPlayerItem makes an item for source.
    static bool givesPlayerItem(const AudioSource& source) { return source.uri.has_value(); }

    // Writes the data of the URI to a new temporary file; none when the URI
    // does not split into a header and data at one comma, the data is not
    // base64, or the file cannot be written. The caller owns the file.
    static std::optional<foundation::URL> handleBase64Asset(std::string_view base64String);

    // The preferred file-name extension (without the dot) for a MIME type,
    // "dat" when unknown.
    static std::string getFileExtension(std::string_view mimeType);

    // The four-character code of a format name ("aac " -> 'aac '): its first
    // four bytes, a three-byte name padded with a zero byte; none for a
    // shorter name or one with a non-ASCII byte among the four.
    static std::optional<uint32_t> getFormatIDFromString(std::string_view typeString);

    // Throws InvalidAudioModeException for the combinations the platform
    // cannot set.
    static void validateAudioMode(const AudioMode& mode);

    // The private folder of the data-URI files (made on first use).
    static std::filesystem::path temporaryFolder();

    // ---- recording files (RecordingSettings.cpp) ----
    // The documents folder for document, else the caches folder, of the
    // context's file-system service; sdk::AppContextLostException without.
    static foundation::URL recordingDirectory(const std::shared_ptr<sdk::AppContext>& context,
                                              const std::optional<RecordingDirectory>& directory);
    // A system recorder for a new file in directory, with the settings of
    // options and their metering; AudioRecordingException when it cannot
    // be made.
    static std::shared_ptr<platform::AVAudioRecorder> createRecorder(const foundation::URL& directory,
                                                                     const RecordingOptions& options);
    // directory/Ambrelo/recording-<UUID><extension>, the folder made when
    // missing; AudioRecordingException for an extension that would leave
    // the folder ("/") or cut the name short (NUL).
    static foundation::URL createRecordingUrl(const foundation::URL& directory, const RecordingOptions& options);
    // The system recorder's settings for options.
    static foundation::Dictionary createRecordingOptions(const RecordingOptions& options);
};

}  // namespace audio
