/*
 * Maps capabilities to engine remote commands and resolves the names of session categories, modes,
 * route-sharing policies and category options through fixed name tables. Each name lookup scans a
 * small array of pairs and returns the value of the first exact match. mapToPlayerCommand chooses
 * one command per capability. Jump commands take an interval that falls back from one direction to
 * the other and then to a default. Feedback commands read an optional dictionary for their active
 * flag and title.
 */
#include "queueplayer/Capability.h"

#include <array>
#include <utility>

namespace queueplayer {

namespace {

// Linear scan; string_view comparison is exact and case-sensitive, so "Playback" finds nothing
// where "playback" is listed.
template <typename T, size_t N>
std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& table, std::string_view raw) {
    for (const auto& [name, value] : table) {
        if (name == raw) return value;
    }
    return std::nullopt;
}

// Each table holds unique names, so the order of its entries does not change any result.
const std::array<std::pair<std::string_view, platform::AVAudioSessionCategory>, 5> kCategories{{
    {"playAndRecord", platform::AVAudioSessionCategoryPlayAndRecord},
    {"multiRoute", platform::AVAudioSessionCategoryMultiRoute},
    {"playback", platform::AVAudioSessionCategoryPlayback},
    {"ambient", platform::AVAudioSessionCategoryAmbient},
    {"soloAmbient", platform::AVAudioSessionCategorySoloAmbient},
}};

const std::array<std::pair<std::string_view, platform::AVAudioSessionMode>, 9> kModes{{
    {"default", platform::AVAudioSessionModeDefault},
    {"gameChat", platform::AVAudioSessionModeGameChat},
    {"measurement", platform::AVAudioSessionModeMeasurement},
    {"moviePlayback", platform::AVAudioSessionModeMoviePlayback},
    {"spokenAudio", platform::AVAudioSessionModeSpokenAudio},
    {"videoChat", platform::AVAudioSessionModeVideoChat},
    {"videoRecording", platform::AVAudioSessionModeVideoRecording},
    {"voiceChat", platform::AVAudioSessionModeVoiceChat},
    {"voicePrompt", platform::AVAudioSessionModeVoicePrompt},
}};

using Policy = platform::AVAudioSessionRouteSharingPolicy;
constexpr std::array<std::pair<std::string_view, Policy>, 4> kPolicies{{
    {"default", Policy::Default},
    {"longFormAudio", Policy::LongFormAudio},
    {"independent", Policy::Independent},
    {"longFormVideo", Policy::LongFormVideo},
}};

constexpr std::array<std::pair<std::string_view, platform::AVAudioSessionCategoryOptions>, 7> kOptions{{
    {"mixWithOthers", platform::AVAudioSessionCategoryOptionMixWithOthers},
    {"duckOthers", platform::AVAudioSessionCategoryOptionDuckOthers},
    {"interruptSpokenAudioAndMixWithOthers",
     platform::AVAudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers},
    {"allowBluetooth", platform::AVAudioSessionCategoryOptionAllowBluetooth},
    {"allowBluetoothA2DP", platform::AVAudioSessionCategoryOptionAllowBluetoothA2DP},
    {"allowAirPlay", platform::AVAudioSessionCategoryOptionAllowAirPlay},
    {"defaultToSpeaker", platform::AVAudioSessionCategoryOptionDefaultToSpeaker},
}};

// Used only when neither jump interval is given.
constexpr double kDefaultJumpInterval = 15;

struct Feedback {
    bool isActive;
    std::string title;
};

// Starts from inactive with the default title, and a null dictionary keeps both. An "isActive"
// that is not a bool gives false, and a "title" that is not a string keeps the default. For
// example, {"isActive": true} with default "Like" gives {true, "Like"}.
Feedback feedback(const foundation::Dictionary* options, const char* defaultTitle) {
    Feedback result{false, defaultTitle};
    if (!options) return result;
    if (auto it = options->find("isActive"); it != options->end())
        result.isActive = it->second.asBool().value_or(false);
    if (auto it = options->find("title"); it != options->end() && it->second.isString()) {
        result.title = *it->second.asString();
    }
    return result;
}

}  // namespace

engine::RemoteCommand mapToPlayerCommand(Capability capability, std::optional<double> forwardJumpInterval,
                                         std::optional<double> backwardJumpInterval,
                                         const foundation::Dictionary* likeOptions,
                                         const foundation::Dictionary* dislikeOptions,
                                         const foundation::Dictionary* bookmarkOptions) {
    using engine::RemoteCommand;
    switch (capability) {
        case Capability::play: return RemoteCommand::play();
        case Capability::pause: return RemoteCommand::pause();
        case Capability::togglePlayPause: return RemoteCommand::togglePlayPause();
        case Capability::stop: return RemoteCommand::stop();
        case Capability::next: return RemoteCommand::next();
        case Capability::previous: return RemoteCommand::previous();
        case Capability::seek: return RemoteCommand::changePlaybackPosition();
        case Capability::jumpForward:
            // Example: forward none and backward 10 gives a forward skip of 10; both none gives
            // 15.
            return RemoteCommand::skipForward(
                {forwardJumpInterval.value_or(backwardJumpInterval.value_or(kDefaultJumpInterval))});
        case Capability::jumpBackward:
            return RemoteCommand::skipBackward(
                {backwardJumpInterval.value_or(forwardJumpInterval.value_or(kDefaultJumpInterval))});
        case Capability::like: {
            auto f = feedback(likeOptions, "Like");
            // The one title is passed for both title arguments.
            return RemoteCommand::like(f.isActive, f.title, f.title);
        }
        case Capability::dislike: {
            auto f = feedback(dislikeOptions, "Dislike");
            return RemoteCommand::dislike(f.isActive, f.title, f.title);
        }
        case Capability::bookmark: {
            auto f = feedback(bookmarkOptions, "Bookmark");
            return RemoteCommand::bookmark(f.isActive, f.title, f.title);
        }
    }
    // Reached only for a Capability value outside its enumerators, which then gives play.
    return RemoteCommand::play();
}

std::optional<platform::AVAudioSessionCategory> sessionCategoryFromRawValue(std::string_view raw) {
    return lookup(kCategories, raw);
}

// Looks up kModes despite the "Category" in its name.
std::optional<platform::AVAudioSessionMode> sessionCategoryModeFromRawValue(std::string_view raw) {
    return lookup(kModes, raw);
}

std::optional<platform::AVAudioSessionRouteSharingPolicy> sessionCategoryPolicyFromRawValue(std::string_view raw) {
    return lookup(kPolicies, raw);
}

// Resolves one option name at a time; combining several options is left to the caller.
std::optional<platform::AVAudioSessionCategoryOptions> sessionCategoryOptionFromRawValue(std::string_view raw) {
    return lookup(kOptions, raw);
}

}  // namespace queueplayer
