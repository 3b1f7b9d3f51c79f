// MPNowPlayingInfoCenter: the now-playing dictionary that the system's media
// controls show. In-process; "nowPlayingInfo" is key-value observable (the
// dictionary, or null when cleared), which is where a desktop media-controls
// bridge would listen.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KeyValueObserving.h"
#include "foundation/Value.h"
#include "platform/MPMediaItemArtwork.h"

namespace platform {

// Media item keys.
inline constexpr const char* MPMediaItemPropertyTitle = "MPMediaItemPropertyTitle";
// Each key's value is its own name, so a dictionary built with these keys reads the same when
// logged or matched by string.
inline constexpr const char* MPMediaItemPropertyArtist = "MPMediaItemPropertyArtist";
inline constexpr const char* MPMediaItemPropertyAlbumTitle = "MPMediaItemPropertyAlbumTitle";
inline constexpr const char* MPMediaItemPropertyPlaybackDuration = "MPMediaItemPropertyPlaybackDuration";
inline constexpr const char* MPMediaItemPropertyArtwork = "MPMediaItemPropertyArtwork";

// Now-playing keys.
inline constexpr const char* MPNowPlayingInfoCollectionIdentifier = "MPNowPlayingInfoCollectionIdentifier";
inline constexpr const char* MPNowPlayingInfoPropertyAvailableLanguageOptions =
    "MPNowPlayingInfoPropertyAvailableLanguageOptions";
inline constexpr const char* MPNowPlayingInfoPropertyAssetURL = "MPNowPlayingInfoPropertyAssetURL";
inline constexpr const char* MPNowPlayingInfoPropertyChapterCount = "MPNowPlayingInfoPropertyChapterCount";
inline constexpr const char* MPNowPlayingInfoPropertyChapterNumber = "MPNowPlayingInfoPropertyChapterNumber";
inline constexpr const char* MPNowPlayingInfoPropertyCurrentLanguageOptions =
    "MPNowPlayingInfoPropertyCurrentLanguageOptions";
inline constexpr const char* MPNowPlayingInfoPropertyDefaultPlaybackRate =
    "MPNowPlayingInfoPropertyDefaultPlaybackRate";
inline constexpr const char* MPNowPlayingInfoPropertyElapsedPlaybackTime =
    "MPNowPlayingInfoPropertyElapsedPlaybackTime";
inline constexpr const char* MPNowPlayingInfoPropertyExternalContentIdentifier =
    "MPNowPlayingInfoPropertyExternalContentIdentifier";
inline constexpr const char* MPNowPlayingInfoPropertyExternalUserProfileIdentifier =
    "MPNowPlayingInfoPropertyExternalUserProfileIdentifier";
inline constexpr const char* MPNowPlayingInfoPropertyIsLiveStream = "MPNowPlayingInfoPropertyIsLiveStream";
inline constexpr const char* MPNowPlayingInfoPropertyMediaType = "MPNowPlayingInfoPropertyMediaType";
inline constexpr const char* MPNowPlayingInfoPropertyPlaybackProgress = "MPNowPlayingInfoPropertyPlaybackProgress";
inline constexpr const char* MPNowPlayingInfoPropertyPlaybackQueueCount = "MPNowPlayingInfoPropertyPlaybackQueueCount";
inline constexpr const char* MPNowPlayingInfoPropertyPlaybackQueueIndex = "MPNowPlayingInfoPropertyPlaybackQueueIndex";
inline constexpr const char* MPNowPlayingInfoPropertyPlaybackRate = "MPNowPlayingInfoPropertyPlaybackRate";
inline constexpr const char* MPNowPlayingInfoPropertyServiceIdentifier = "MPNowPlayingInfoPropertyServiceIdentifier";

// The cases have fixed integer values: None 0, Audio 1, Video 2.
enum class MPNowPlayingInfoMediaType : uint64_t { None = 0, Audio = 1, Video = 2 };

// A language option (e.g. a subtitle or audio language) and a group of them,
// carried as values of the language-option keys.
class MPNowPlayingInfoLanguageOption final : public foundation::Object {
public:
    // Both strings are taken by value and moved in, so a caller passing a temporary pays no copy.
    MPNowPlayingInfoLanguageOption(std::string languageTag, std::string displayName)
        : languageTag_(std::move(languageTag)), displayName_(std::move(displayName)) {}
    const std::string& languageTag() const { return languageTag_; }
    const std::string& displayName() const { return displayName_; }

private:
    std::string languageTag_;
    std::string displayName_;
};

// Holds its options as shared pointers, so one option object can belong to several groups.
class MPNowPlayingInfoLanguageOptionGroup final : public foundation::Object {
public:
    // The options keep the order given here, and languageOptions returns them in that order.
    MPNowPlayingInfoLanguageOptionGroup(std::vector<std::shared_ptr<MPNowPlayingInfoLanguageOption>> options,
                                        bool allowEmptySelection)
        : options_(std::move(options)), allowEmptySelection_(allowEmptySelection) {}
    const std::vector<std::shared_ptr<MPNowPlayingInfoLanguageOption>>& languageOptions() const { return options_; }
    bool allowEmptySelection() const { return allowEmptySelection_; }

private:
    std::vector<std::shared_ptr<MPNowPlayingInfoLanguageOption>> options_;
    bool allowEmptySelection_;
};

// One stored dictionary, optional so that cleared and empty are distinct. Reads copy it under
// mutex_. setNowPlayingInfo stores it, drops mutex_, then notifies observers of "nowPlayingInfo"
// with the new value while still holding writeMutex_.
class MPNowPlayingInfoCenter final : public foundation::Observable {
public:
    // Allocated once and never freed, so the pointer it returns stays usable while other threads
    // are still running at process exit.
    static std::shared_ptr<MPNowPlayingInfoCenter> defaultCenter();

    // Returns a copy taken under the lock. It is none when the centre was cleared or never set.
    std::optional<foundation::Dictionary> nowPlayingInfo() const;
    // Thread-safe; observers of "nowPlayingInfo" hear it on the calling
    // thread.
    void setNowPlayingInfo(std::optional<foundation::Dictionary> info);

    // Returns the dictionary, or an empty Value when cleared, only for "nowPlayingInfo". Any other
    // key path gives an empty Value.
    foundation::Value valueForKey(const std::string& keyPath) const override;

private:
    // Held across both the store and the notification, so notifications go out in store order. An
    // observer that writes from inside its notification re-enters it on the same thread.
    std::recursive_mutex writeMutex_;  // an observer may write again
    // Guards only info_ and is released before observers run, so an observer can read the centre
    // without deadlocking.
    mutable std::mutex mutex_;
    // An empty optional means cleared, which is different from an empty dictionary: observers get
    // a null Value for the first and a dictionary Value for the second.
    std::optional<foundation::Dictionary> info_;
};

}  // namespace platform
