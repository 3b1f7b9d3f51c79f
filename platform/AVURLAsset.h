// AVURLAsset: a media source named by a URL, whose properties ("playable",
// "duration", "commonMetadata", ...) load asynchronously, key by key.
//
// The first load request opens the source through the current
// MediaBackend's probe; every key is answered from that one probe. Each
// completion runs once, on a loading thread (never on the caller's thread),
// when every key it asked for has left the loading state.
//
// Creation options: request headers under AVURLAssetHTTPHeaderFieldsKey (a
// dictionary of strings) and the user agent under AVURLAssetHTTPUserAgentKey
// (a string). Headers whose name is not an RFC 7230 token, and names or
// values holding CR, LF or NUL, never reach the backend: every key of such an
// asset fails to load with NSURLErrorBadURL, and no item made from it plays.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/CMTime.h"
#include "platform/MediaTypes.h"

namespace platform {

inline constexpr const char* AVURLAssetHTTPHeaderFieldsKey = "AVURLAssetHTTPHeaderFieldsKey";
inline constexpr const char* AVURLAssetHTTPUserAgentKey = "AVURLAssetHTTPUserAgentKey";

// Loading status of one asset key.
enum class AVKeyValueStatus : int {
    Unknown = 0,
    Loading = 1,
    Loaded = 2,
    Failed = 3,
    Cancelled = 4,
};

// The loadable keys. Any other key fails to load.
namespace assetkeys {
inline constexpr const char* Playable = "playable";
inline constexpr const char* Duration = "duration";
inline constexpr const char* Tracks = "tracks";
inline constexpr const char* CommonMetadata = "commonMetadata";
inline constexpr const char* AvailableChapterLocales = "availableChapterLocales";
inline constexpr const char* AvailableMetadataFormats = "availableMetadataFormats";
}  // namespace assetkeys

class AssetProbe;
struct AssetDescription;

class AVURLAsset final : public foundation::Object, public std::enable_shared_from_this<AVURLAsset> {
public:
    // options: see the header comment; unknown option keys are ignored.
    static std::shared_ptr<AVURLAsset> create(const foundation::URL& url, const foundation::Dictionary& options = {});
    ~AVURLAsset() override;

    const foundation::URL& URL() const { return url_; }

    // Loads keys and calls completion once they are all loaded, failed or
    // cancelled (at once, asynchronously, when they already are).
    void loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys, std::function<void()> completion);
    // The key's status; with an error out-parameter, the error of a failed
    // (or cancelled) key.
    AVKeyValueStatus statusOfValueForKey(const std::string& key, std::optional<NSError>* error = nullptr) const;
    // Stops loading: keys still loading become cancelled and pending
    // completions run (asynchronously). Later load requests start afresh.
    void cancelLoading();

    // Values of loaded keys; before loading (or after a failure) they read
    // as not playable, indefinite duration and empty lists.
    bool isPlayable() const;
    CMTime duration() const;
    std::vector<AVMetadataItem> commonMetadata() const;
    std::vector<std::string> availableChapterLocales() const;
    // The chapters for a locale; commonKeys (when not empty) keeps only
    // items with one of those common keys.
    std::vector<AVTimedMetadataGroup> chapterMetadataGroupsWithTitleLocale(
        const std::string& locale, const std::vector<std::string>& commonKeys = {}) const;
    std::vector<std::string> availableMetadataFormats() const;
    std::vector<AVMetadataItem> metadataForFormat(const std::string& format) const;

    // What the backend is asked to open. None when the options were refused.
    std::optional<MediaRequest> request() const;
    // Why the options were refused, when they were.
    std::optional<NSError> requestError() const;

    struct State;

private:
    AVURLAsset(foundation::URL url, std::optional<MediaRequest> request, std::optional<NSError> requestError);
    const AssetDescription* loadedDescription(const char* key) const;

    const foundation::URL url_;
    const std::optional<MediaRequest> request_;
    const std::optional<NSError> requestError_;
    std::shared_ptr<State> state_;
    // Owned here, not by State: the probe's own thread only ever holds State,
    // so the probe is never destroyed on that thread.
    std::shared_ptr<AssetProbe> probe_;  // guarded by State's mutex
};

// Checks asset creation options; the request they give, or the error that
// refuses them.
struct AssetRequestCheck {
    std::optional<MediaRequest> request;
    std::optional<NSError> error;
};
AssetRequestCheck makeAssetRequest(const foundation::URL& url, const foundation::Dictionary& options);

}  // namespace platform
