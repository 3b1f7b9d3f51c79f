// AVAudioSession: the one audio session of the process. It holds the
// category, mode, route-sharing policy and category options, the active
// flag, the preferred sample rate and input, and the microphone permission,
// and posts the interruption, route-change and media-services-reset
// notifications through the default notification centre with the session as
// the sender.
//
// Setters answer with an error (none on success) and leave the session as it
// was when they refuse. The rules:
//  - the category and mode must be known ones; the policy 0 to 3; the
//    options only the known bits;
//  - mixWithOthers, duckOthers and interruptSpokenAudioAndMixWithOthers
//    need Playback, PlayAndRecord or MultiRoute; allowBluetooth needs
//    PlayAndRecord or Record; defaultToSpeaker, allowBluetoothA2DP and
//    allowAirPlay need PlayAndRecord;
//  - the long-form policies (1 and 3) need Playback and no mixing option
//    (mixWithOthers, duckOthers, interruptSpokenAudioAndMixWithOthers);
//  - the preferred sample rate must be positive and at most 192 kHz;
//  - the preferred input must be one of availableInputs (or none).
// The inputs are a snapshot that the platform replaces as it finds devices
// (AVAudioSessionEvents::setAvailableInputs): every reading answers at once
// from the snapshot it holds, never waiting for the platform, so an input
// not yet found is refused like any other unknown one.
// Activation and deactivation succeed unless the platform refuses them (the scripted hooks
// can make it refuse).
//
// Thread-safe; notifications arrive on the thread that posts them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/MediaTypes.h"

namespace platform {

class AVAudioSessionEvents;
namespace testing {
class ScriptedSession;
}

using AVAudioSessionCategory = std::string;
inline const AVAudioSessionCategory AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline const AVAudioSessionCategory AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline const AVAudioSessionCategory AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline const AVAudioSessionCategory AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline const AVAudioSessionCategory AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline const AVAudioSessionCategory AVAudioSessionCategoryMultiRoute = "AVAudioSessionCategoryMultiRoute";

using AVAudioSessionMode = std::string;
inline const AVAudioSessionMode AVAudioSessionModeDefault = "AVAudioSessionModeDefault";
inline const AVAudioSessionMode AVAudioSessionModeGameChat = "AVAudioSessionModeGameChat";
inline const AVAudioSessionMode AVAudioSessionModeMeasurement = "AVAudioSessionModeMeasurement";
inline const AVAudioSessionMode AVAudioSessionModeMoviePlayback = "AVAudioSessionModeMoviePlayback";
inline const AVAudioSessionMode AVAudioSessionModeSpokenAudio = "AVAudioSessionModeSpokenAudio";
inline const AVAudioSessionMode AVAudioSessionModeVideoChat = "AVAudioSessionModeVideoChat";
inline const AVAudioSessionMode AVAudioSessionModeVideoRecording = "AVAudioSessionModeVideoRecording";
inline const AVAudioSessionMode AVAudioSessionModeVoiceChat = "AVAudioSessionModeVoiceChat";
inline const AVAudioSessionMode AVAudioSessionModeVoicePrompt = "AVAudioSessionModeVoicePrompt";

enum class AVAudioSessionRouteSharingPolicy : uint64_t {
    Default = 0,
    LongFormAudio = 1,
    Independent = 2,
    LongFormVideo = 3,
};

// Category option bits.
using AVAudioSessionCategoryOptions = uint64_t;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionMixWithOthers = 0x1;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionDuckOthers = 0x2;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionAllowBluetooth = 0x4;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionDefaultToSpeaker = 0x8;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers = 0x11;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionAllowBluetoothA2DP = 0x20;
inline constexpr AVAudioSessionCategoryOptions AVAudioSessionCategoryOptionAllowAirPlay = 0x40;

// Activation option bits.
using AVAudioSessionSetActiveOptions = uint64_t;
inline constexpr AVAudioSessionSetActiveOptions AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation = 0x1;

enum class AVAudioSessionRecordPermission : uint64_t {
    Undetermined = 0x756e6474,  // 'undt'
    Denied = 0x64656e79,        // 'deny'
    Granted = 0x67726e74,       // 'grnt'
};

// Notifications and their user-info keys (values are unsigned integers).
inline constexpr const char* AVAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr const char* AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr const char* AVAudioSessionMediaServicesWereResetNotification =
    "AVAudioSessionMediaServicesWereResetNotification";
inline constexpr const char* AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline constexpr const char* AVAudioSessionInterruptionOptionKey = "AVAudioSessionInterruptionOptionKey";
inline constexpr const char* AVAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";

enum class AVAudioSessionInterruptionType : uint64_t { Ended = 0, Began = 1 };
inline constexpr uint64_t AVAudioSessionInterruptionOptionShouldResume = 0x1;

enum class AVAudioSessionRouteChangeReason : uint64_t {
    Unknown = 0,
    NewDeviceAvailable = 1,
    OldDeviceUnavailable = 2,
    CategoryChange = 3,
    Override = 4,
    WakeFromSleep = 6,
    NoSuitableRouteForCategory = 7,
    RouteConfigurationChange = 8,
};

// Error domain and codes of refused session calls.
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";
enum AVAudioSessionErrorCode : int64_t {
    AVAudioSessionErrorCodeBadParam = -50,
    AVAudioSessionErrorCodeCannotStartPlaying = 0x21706c61,     // '!pla'
    AVAudioSessionErrorCodeCannotInterruptOthers = 0x21696e74,  // '!int'
};

// Port types of the inputs.
inline constexpr const char* AVAudioSessionPortBuiltInMic = "MicrophoneBuiltIn";
inline constexpr const char* AVAudioSessionPortHeadsetMic = "MicrophoneWired";
inline constexpr const char* AVAudioSessionPortBluetoothHFP = "BluetoothHFP";
inline constexpr const char* AVAudioSessionPortUSBAudio = "USBAudio";

class AVAudioSessionPortDescription {
public:
    AVAudioSessionPortDescription(std::string portName, std::string portType, std::string uid)
        : portName_(std::move(portName)), portType_(std::move(portType)), uid_(std::move(uid)) {}
    const std::string& portName() const { return portName_; }
    const std::string& portType() const { return portType_; }
    const std::string& UID() const { return uid_; }

private:
    std::string portName_;
    std::string portType_;
    std::string uid_;
};
using AVAudioSessionPortDescriptionPtr = std::shared_ptr<const AVAudioSessionPortDescription>;

struct AVAudioSessionRouteDescription {
    std::vector<AVAudioSessionPortDescriptionPtr> inputs;
};

using NSErrorResult = std::optional<NSError>;  // none on success

class AVAudioSession : public std::enable_shared_from_this<AVAudioSession> {
public:
    static std::shared_ptr<AVAudioSession> sharedInstance();
    ~AVAudioSession();

    AVAudioSessionCategory category() const;
    AVAudioSessionMode mode() const;
    AVAudioSessionRouteSharingPolicy routeSharingPolicy() const;
    AVAudioSessionCategoryOptions categoryOptions() const;

    // Keeps the current mode and policy.
    NSErrorResult setCategory(const AVAudioSessionCategory& category, AVAudioSessionCategoryOptions options = 0);
    // Sets the default route-sharing policy.
    NSErrorResult setCategory(const AVAudioSessionCategory& category, const AVAudioSessionMode& mode,
                              AVAudioSessionCategoryOptions options);
    NSErrorResult setCategory(const AVAudioSessionCategory& category, const AVAudioSessionMode& mode,
                              AVAudioSessionRouteSharingPolicy policy, AVAudioSessionCategoryOptions options);
    NSErrorResult setMode(const AVAudioSessionMode& mode);

    bool isActive() const;
    NSErrorResult setActive(bool active, AVAudioSessionSetActiveOptions options = 0);

    bool isOtherAudioPlaying() const;

    double preferredSampleRate() const;  // 0 when none was set
    NSErrorResult setPreferredSampleRate(double rate);

    std::vector<AVAudioSessionPortDescriptionPtr> availableInputs() const;
    // Inputs are routed only for the recording categories (Record,
    // PlayAndRecord, MultiRoute): the preferred input, else the first
    // available one.
    AVAudioSessionRouteDescription currentRoute() const;
    AVAudioSessionPortDescriptionPtr preferredInput() const;
    NSErrorResult setPreferredInput(AVAudioSessionPortDescriptionPtr input);

    AVAudioSessionRecordPermission recordPermission() const;
    // Answers later, on another thread. The first request decides the
    // permission (the platform's answer; granted unless a test says
    // otherwise); later requests answer with the decided value.
    void requestRecordPermission(std::function<void(bool granted)> response);

private:
    friend class testing::ScriptedSession;
    friend class AVAudioSessionEvents;
    struct State;

    AVAudioSession();
    NSErrorResult applyCategory(const AVAudioSessionCategory& category, const AVAudioSessionMode& mode,
                                AVAudioSessionRouteSharingPolicy policy, AVAudioSessionCategoryOptions options);
    static NSErrorResult checkMode(const AVAudioSessionMode& mode);

    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

}  // namespace platform
