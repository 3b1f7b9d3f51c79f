// The option vocabularies of the module: the capabilities JavaScript
// enables remote commands with (their names are in queueplayer/JsNames.h),
// and the audio-session category, mode, route-sharing policy and category
// option names of the setup options. Every name is matched exactly
// (case-sensitive); unknown names give none.
#pragma once

#include <optional>
#include <string_view>

#include "engine/RemoteCommand.h"
#include "foundation/Value.h"
#include "platform/AVAudioSession.h"

namespace queueplayer {

enum class Capability {
    play,
    pause,
    togglePlayPause,
    stop,
    next,
    previous,
    jumpForward,
    jumpBackward,
    seek,
    like,
    dislike,
    bookmark,
};

// The engine command for a capability. Jump intervals fall back to the
// other direction's interval, then to 15 seconds; the feedback options
// give "isActive" (default false) and "title" (default "Like", "Dislike",
// "Bookmark") as both titles.
engine::RemoteCommand mapToPlayerCommand(Capability capability, std::optional<double> forwardJumpInterval,
                                         std::optional<double> backwardJumpInterval,
                                         const foundation::Dictionary* likeOptions,
                                         const foundation::Dictionary* dislikeOptions,
                                         const foundation::Dictionary* bookmarkOptions);

// "playAndRecord", "multiRoute", "playback", "ambient", "soloAmbient".
std::optional<platform::AVAudioSessionCategory> sessionCategoryFromRawValue(std::string_view raw);
// "default", "gameChat", "measurement", "moviePlayback", "spokenAudio",
// "videoChat", "videoRecording", "voiceChat", "voicePrompt".
std::optional<platform::AVAudioSessionMode> sessionCategoryModeFromRawValue(std::string_view raw);
// "default", "longFormAudio", "independent", "longFormVideo".
std::optional<platform::AVAudioSessionRouteSharingPolicy> sessionCategoryPolicyFromRawValue(std::string_view raw);
// "mixWithOthers", "duckOthers", "interruptSpokenAudioAndMixWithOthers",
// "allowBluetooth", "allowBluetoothA2DP", "allowAirPlay", "defaultToSpeaker".
std::optional<platform::AVAudioSessionCategoryOptions> sessionCategoryOptionFromRawValue(std::string_view raw);

}  // namespace queueplayer
