// Value types of the media player: errors, metadata items and groups, the
// time-pitch algorithms and the request that opens a media source.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/CMTime.h"

namespace platform {

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";

// URL-loading error codes the system tells apart.
enum NSURLErrorCode : int64_t {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorResourceUnavailable = -1008,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorFileIsDirectory = -1101,
    NSURLErrorNoPermissionsToReadFile = -1102,
};

// Media error codes.
enum AVErrorCode : int64_t {
    AVErrorUnknown = -11800,
    AVErrorMediaServicesWereReset = -11819,
    AVErrorFileFormatNotRecognized = -11828,
    AVErrorFailedToParse = -11853,
    AVErrorContentIsUnavailable = -11863,
    AVErrorDecodeFailed = -11821,
};

struct NSError {
    std::string domain;
    int64_t code = 0;
    std::string localizedDescription;
};

// Metadata key spaces and identifiers (identifier = key space + "/" + key).
namespace metadata {
inline constexpr const char* KeySpaceCommon = "comn";
inline constexpr const char* KeySpaceID3 = "org.id3";
inline constexpr const char* KeySpaceiTunes = "itsk";
inline constexpr const char* KeySpaceQuickTimeMetadata = "mdta";
inline constexpr const char* KeySpaceIcy = "icy";
inline constexpr const char* KeySpaceVorbis = "org.xiph.vorbis-comment";

inline constexpr const char* FormatID3 = "org.id3";
inline constexpr const char* FormatiTunes = "com.apple.itunes";
inline constexpr const char* FormatQuickTimeMetadata = "com.apple.quicktime.mdta";
inline constexpr const char* FormatIcy = "icy";
inline constexpr const char* FormatVorbis = "org.xiph.vorbis-comment";

inline constexpr const char* CommonIdentifierTitle = "common/title";
inline constexpr const char* CommonIdentifierArtist = "common/artist";
inline constexpr const char* CommonIdentifierAlbumName = "common/albumName";
inline constexpr const char* CommonIdentifierDescription = "common/description";
inline constexpr const char* CommonIdentifierArtwork = "common/artwork";
inline constexpr const char* CommonIdentifierCreationDate = "common/creationDate";
inline constexpr const char* CommonIdentifierCreator = "common/creator";
inline constexpr const char* CommonIdentifierType = "common/type";
inline constexpr const char* CommonIdentifierPublisher = "common/publisher";
inline constexpr const char* CommonIdentifierCopyrights = "common/copyrights";
inline constexpr const char* CommonIdentifierLanguage = "common/language";

inline constexpr const char* IdentifierID3MetadataSetSubtitle = "id3/TSST";
inline constexpr const char* IdentifierID3MetadataTrackNumber = "id3/TRCK";
inline constexpr const char* IdentifierID3MetadataComposer = "id3/TCOM";
inline constexpr const char* IdentifierID3MetadataConductor = "id3/TPE3";
inline constexpr const char* IdentifierID3MetadataInternetRadioStationName = "id3/TRSN";
inline constexpr const char* IdentifierID3MetadataMediaType = "id3/TMED";
inline constexpr const char* IdentifierID3MetadataYear = "id3/TYER";
inline constexpr const char* IdentifierID3MetadataContentType = "id3/TCON";
inline constexpr const char* IdentifieriTunesMetadataTrackSubTitle = "itsk/%A9st3";
inline constexpr const char* IdentifieriTunesMetadataTrackNumber = "itsk/trkn";
inline constexpr const char* IdentifieriTunesMetadataComposer = "itsk/%A9wrt";
inline constexpr const char* IdentifieriTunesMetadataConductor = "itsk/%A9con";
inline constexpr const char* IdentifieriTunesMetadataDiscCompilation = "itsk/cpil";
inline constexpr const char* IdentifierQuickTimeMetadataComposer = "mdta/com.apple.quicktime.composer";
inline constexpr const char* IdentifierQuickTimeMetadataGenre = "mdta/com.apple.quicktime.genre";
inline constexpr const char* IdentifierQuickTimeMetadataYear = "mdta/com.apple.quicktime.year";
inline constexpr const char* IdentifierIcyMetadataStreamTitle = "icy/StreamTitle";
inline constexpr const char* IdentifierIcyMetadataStreamURL = "icy/StreamUrl";
}  // namespace metadata

// One metadata item (immutable once made).
struct AVMetadataItem {
    std::string identifier;                // e.g. "common/title", "id3/TPE1"
    std::optional<std::string> keySpace;   // e.g. "comn", "org.id3"
    foundation::Value key;                 // the format's own key (string or integer); null when none
    std::optional<std::string> commonKey;  // e.g. "title", "artist"
    foundation::Value value;               // string, number, data or date; null when none
    CMTime time = CMTime::invalid();
    CMTime duration = CMTime::invalid();
    std::optional<std::string> extendedLanguageTag;

    // The value as a string: strings as they are, numbers formatted; none
    // for other kinds.
    std::optional<std::string> stringValue() const;
    std::optional<double> numberValue() const { return value.numberAsDouble(); }
};

// Items whose identifier equals identifier, in order.
std::vector<AVMetadataItem> metadataItemsFiltered(const std::vector<AVMetadataItem>& items,
                                                  const std::string& identifier);

struct AVTimedMetadataGroup {
    std::vector<AVMetadataItem> items;
    CMTimeRange timeRange;
};

// Time-pitch algorithms of a player item.
enum class AVAudioTimePitchAlgorithm { TimeDomain, Spectral, Varispeed };
inline constexpr const char* AVAudioTimePitchAlgorithmTimeDomain = "TimeDomain";
inline constexpr const char* AVAudioTimePitchAlgorithmSpectral = "Spectral";
inline constexpr const char* AVAudioTimePitchAlgorithmVarispeed = "Varispeed";

// What opens a media source: its URL and, for HTTP(S), the request headers
// and the user agent (already checked: no CR/LF, names are tokens).
struct MediaRequest {
    foundation::URL url;
    std::map<std::string, std::string> headers;
    std::optional<std::string> userAgent;
};

}  // namespace platform
