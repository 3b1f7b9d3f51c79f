/*
 * Turns audio sources into system player items and checks audio modes. Base64 audio data URIs are
 * written by handleBase64Asset into files of one private temporary folder, which is made lazily by
 * a function-local TemporaryFolder and removed with its contents at exit. createAVPlayerItem then
 * wraps the asset in a pointer that shares ownership with an AssetWithFile holder, so the file is
 * deleted when the last copy of that pointer goes. The MIME-to-extension table and the
 * four-character-code packing are pure lookups with no shared state.
 */
#include "audio/AudioUtils.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "audio/AudioExceptions.h"
#include "foundation/Base64.h"
#include "foundation/Directories.h"
#include "foundation/Uuid.h"
#include "platform/AVURLAsset.h"

namespace audio {
namespace {

// Matched case-sensitively against the whole URI string: only URIs starting exactly so are decoded
// into files.
constexpr std::string_view kAudioDataPrefix = "data:audio/";

// The folder of the data-URI files; removed with everything in it when the
// process exits.
class TemporaryFolder {
public:
    // Runs at static destruction. The lock keeps it from overlapping a path() call still running
    // on another thread, and the error_code overload keeps a failed removal from throwing out of a
    // destructor.
    ~TemporaryFolder() {
        std::lock_guard lock(mutex_);
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::filesystem::path path() {
        std::lock_guard lock(mutex_);
        // A folder that has vanished while the process runs is replaced by a new one under a new
        // name. If mkdtemp fails on first use, path_ stays empty, and handleBase64Asset treats an
        // empty path as failure.
        if (path_.empty() || !std::filesystem::is_directory(path_)) {
            // mkdtemp makes the folder with mode 0700 under a name no one else
            // can have taken.
            std::string pattern = (foundation::temporaryDirectory() / "ambrelo-XXXXXX").string();
            // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable,
            // NUL-terminated copy of the pattern rather than the string's own data.
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            if (::mkdtemp(buffer.data())) path_ = buffer.data();
        }
        return path_;
    }

private:
    std::mutex mutex_;
    std::filesystem::path path_;
};

// A function-local static is built once on first call, even under concurrent calls, and destroyed
// at process exit.
TemporaryFolder& temporaryFolderInstance() {
    static TemporaryFolder folder;
    return folder;
}

// Keeps an asset and removes its data-URI file once the asset is no longer
// referenced through the pointer createAVPlayerItem gave its item: items
// made later on the same asset (a player's loop copies) keep the file too.
struct AssetWithFile {
    std::shared_ptr<platform::AVURLAsset> asset;
    std::filesystem::path file;
    // Releases the holder's asset before deleting the file. A file that is already gone or cannot
    // be removed is ignored.
    ~AssetWithFile() {
        asset.reset();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
};

std::string lowercase(std::string_view text) {
    std::string out(text);
    // Each char goes through unsigned char, because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::filesystem::path AudioUtils::temporaryFolder() { return temporaryFolderInstance().path(); }

std::string AudioUtils::getFileExtension(std::string_view mimeType) {
    struct Entry {
        std::string_view mime;
        std::string_view extension;
    };
    // The preferred extensions of the audio types the players can open.
    static constexpr Entry kTable[] = {
        {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},      {"audio/mpeg3", "mp3"},  {"audio/x-mpeg", "mp3"},
        {"audio/mp4", "m4a"},   {"audio/x-m4a", "m4a"},    {"audio/m4a", "m4a"},    {"audio/aac", "aac"},
        {"audio/x-aac", "aac"}, {"audio/aacp", "aac"},     {"audio/wav", "wav"},    {"audio/x-wav", "wav"},
        {"audio/wave", "wav"},  {"audio/vnd.wave", "wav"}, {"audio/aiff", "aiff"},  {"audio/x-aiff", "aiff"},
        {"audio/flac", "flac"}, {"audio/x-flac", "flac"},  {"audio/ogg", "ogg"},    {"audio/opus", "opus"},
        {"audio/webm", "webm"}, {"audio/amr", "amr"},      {"audio/3gpp", "3gp"},   {"audio/3gpp2", "3g2"},
        {"audio/x-caf", "caf"}, {"audio/midi", "mid"},     {"audio/x-midi", "mid"}, {"audio/basic", "au"},
        {"audio/ac3", "ac3"},
    };
    // Lowercased first, so "Audio/MPEG" finds "mp3". Parameters are not stripped: "audio/mpeg;
    // rate=1" gives "dat".
    const std::string mime = lowercase(mimeType);
    for (const auto& entry : kTable) {
        if (entry.mime == mime) return std::string(entry.extension);
    }
    return "dat";
}

std::optional<foundation::URL> AudioUtils::handleBase64Asset(std::string_view base64String) {
    const size_t comma = base64String.find(',');
    // Exactly one comma is accepted: "data:audio/mp3;base64,AAAA" splits, while no comma or a
    // second one rejects the URI.
    if (comma == std::string_view::npos || base64String.find(',', comma + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = base64String.substr(0, comma);
    const std::string_view payload = base64String.substr(comma + 1);

    // "data:audio/mpeg;base64" -> "audio/mpeg".
    std::string_view mime = header.substr(0, header.find(';'));
    const size_t colon = mime.find(':');
    // A header without a colon leaves an empty type, which later gives the "dat" extension;
    // anything after a second colon is then dropped.
    mime = colon == std::string_view::npos ? std::string_view() : mime.substr(colon + 1);
    mime = mime.substr(0, mime.find(':'));

    // An empty result means the payload could not be decoded, and no file is made.
    auto bytes = foundation::base64Decode(payload, /*ignoreUnknownCharacters=*/true);
    if (!bytes) return std::nullopt;

    const auto folder = temporaryFolder();
    if (folder.empty()) return std::nullopt;
    // A fresh UUID per call keeps concurrent or repeated decodes of the same URI from sharing or
    // overwriting a file.
    const auto path = folder / (foundation::newUuidString() + "." + getFileExtension(mime));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        // Closed before the check: the stream's buffer is written out only
        // then, and that write may fail too.
        out.close();
        // A failed write or close leaves a partial file, which is deleted before returning none.
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return std::nullopt;
        }
    }
    return foundation::URL::fileURL(path);
}

std::shared_ptr<platform::AVPlayerItem> AudioUtils::createAVPlayerItem(const std::optional<AudioSource>& source) {
    if (!source || !givesPlayerItem(*source)) return nullptr;
    foundation::URL url = *source->uri;
    std::optional<foundation::URL> dataFile;
    // When decoding fails, url keeps the data URI itself and the asset is made from it unchanged.
    if (url.absoluteString().starts_with(kAudioDataPrefix)) {
        dataFile = handleBase64Asset(url.absoluteString());
        if (dataFile) url = *dataFile;
    }

    foundation::Dictionary options;
    if (source->headers) {
        foundation::Dictionary headers;
        for (const auto& [name, value] : *source->headers) headers.emplace(name, value);
        // Headers go in as one nested dictionary under the asset's HTTP-header key; a source
        // without headers adds no options at all.
        options.emplace(platform::AVURLAssetHTTPHeaderFieldsKey, std::move(headers));
    }
    auto asset = platform::AVURLAsset::create(url, options);
    if (dataFile) {
        auto holder = std::make_shared<AssetWithFile>();
        holder->asset = asset;
        holder->file = dataFile->path();
        // Aliasing constructor: the pointer still points at the asset, but its copies keep the
        // holder alive, so the file survives until the last of them is released.
        asset = std::shared_ptr<platform::AVURLAsset>(holder, holder->asset.get());
    }
    // The item is created with its tracks and duration keys listed for loading.
    return platform::AVPlayerItem::create(std::move(asset),
                                          {platform::assetkeys::Tracks, platform::assetkeys::Duration});
}

std::optional<uint32_t> AudioUtils::getFormatIDFromString(std::string_view typeString) {
    if (typeString.size() < 3) return std::nullopt;
    uint32_t id = 0;
    // Packs big-endian: for "aac", the bytes a, a, c fill the top three bytes and the missing
    // fourth is zero. Bytes past the fourth are ignored, so "aacXYZ" gives the same code as
    // "aacX".
    for (size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(i < typeString.size() ? typeString[i] : '\0');
        if (byte >= 0x80) return std::nullopt;
        id = (id << 8) | byte;
    }
    return id;
}

void AudioUtils::validateAudioMode(const AudioMode& mode) {
    // With playsInSilentMode set, any combination passes; otherwise the checks run in order, and
    // the first that fails decides the message.
    if (mode.playsInSilentMode) return;
    if (mode.interruptionMode == InterruptionMode::duckOthers) {
        throw InvalidAudioModeException("playsInSilentMode == false and duckOthers == true cannot be set on iOS");
    }
    if (mode.allowsRecording) {
        throw InvalidAudioModeException("playsInSilentMode == false and allowsRecording == true cannot be set on iOS");
    }
    if (mode.shouldPlayInBackground) {
        throw InvalidAudioModeException(
            "playsInSilentMode == false and staysActiveInBackground == true cannot be set on iOS.");
    }
}

}  // namespace audio
