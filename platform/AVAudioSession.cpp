/*
 * Validates and stores the shared audio session's settings, all held in one State object behind
 * the session's mutex. Each setter runs its checks first and only then takes the lock and writes,
 * so a refused call changes nothing. The getters lock and copy a single field. The category
 * setters all funnel into applyCategory, which checks the category, mode, policy, options and
 * long-form rule in turn before writing all four fields together. Record permission answers are
 * handed to a global dispatch queue after the lock is released.
 */
#include "platform/AVAudioSession.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "platform/AVAudioSessionState.h"

namespace platform {
namespace {

// The union of every option bit the session accepts; with interrupt-spoken-audio at 0x11 it comes
// to 0x7F. Any other bit, such as 0x80, is refused by checkOptions.
constexpr AVAudioSessionCategoryOptions kKnownOptions =
    AVAudioSessionCategoryOptionMixWithOthers | AVAudioSessionCategoryOptionDuckOthers |
    AVAudioSessionCategoryOptionAllowBluetooth | AVAudioSessionCategoryOptionDefaultToSpeaker |
    AVAudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers | AVAudioSessionCategoryOptionAllowBluetoothA2DP |
    AVAudioSessionCategoryOptionAllowAirPlay;

// Interrupt-spoken-audio includes the mix bit; its own bit is 0x10.
constexpr AVAudioSessionCategoryOptions kInterruptSpokenAudioBit = 0x10;
// Comes to 0x13. The interrupt-spoken-audio option (0x11) hits both its mix bit and 0x10, so it
// counts as mixing.
constexpr AVAudioSessionCategoryOptions kMixingOptions =
    AVAudioSessionCategoryOptionMixWithOthers | AVAudioSessionCategoryOptionDuckOthers | kInterruptSpokenAudioBit;

// Compares by value through pointers, so the lists can name the inline constants without copying
// them. An empty list gives false.
bool isOneOf(const std::string& value, std::initializer_list<const std::string*> set) {
    return std::any_of(set.begin(), set.end(), [&](const std::string* s) { return *s == value; });
}

NSError badParam(std::string description) {
    return NSError{NSOSStatusErrorDomain, AVAudioSessionErrorCodeBadParam, std::move(description)};
}

// Which categories each option bit is allowed with.
std::optional<NSError> checkOptions(const AVAudioSessionCategory& category, AVAudioSessionCategoryOptions options) {
    // Unknown bits are refused first, so the rules below only ever see known bits.
    if (options & ~kKnownOptions) return badParam("Unknown category options.");
    const auto& playback = AVAudioSessionCategoryPlayback;
    const auto& playAndRecord = AVAudioSessionCategoryPlayAndRecord;
    const auto& multiRoute = AVAudioSessionCategoryMultiRoute;
    const auto& record = AVAudioSessionCategoryRecord;
    struct Rule {
        AVAudioSessionCategoryOptions bit;
        std::initializer_list<const std::string*> categories;
    };
    // The interrupt-spoken-audio option is checked twice, through 0x1 and 0x10. Both rules allow
    // the same categories, so either rule passing means both pass.
    const Rule rules[] = {
        {AVAudioSessionCategoryOptionMixWithOthers, {&playback, &playAndRecord, &multiRoute}},
        {AVAudioSessionCategoryOptionDuckOthers, {&playback, &playAndRecord, &multiRoute}},
        {kInterruptSpokenAudioBit, {&playback, &playAndRecord, &multiRoute}},
        {AVAudioSessionCategoryOptionAllowBluetooth, {&playAndRecord, &record}},
        {AVAudioSessionCategoryOptionDefaultToSpeaker, {&playAndRecord}},
        {AVAudioSessionCategoryOptionAllowBluetoothA2DP, {&playAndRecord}},
        {AVAudioSessionCategoryOptionAllowAirPlay, {&playAndRecord}},
    };
    for (const auto& rule : rules) {
        // The first failing rule decides, and the message names only the category. For example,
        // DefaultToSpeaker (0x8) with Playback is refused, because that rule lists only
        // PlayAndRecord.
        if ((options & rule.bit) && !isOneOf(category, rule.categories)) {
            return badParam("A category option is not allowed with the category " + category + ".");
        }
    }
    return std::nullopt;
}

}  // namespace

// The State defaults are the session's start state: solo ambient, default mode and policy, no
// options, inactive.
AVAudioSession::AVAudioSession() : state_(std::make_unique<State>()) {}
AVAudioSession::~AVAudioSession() = default;

std::shared_ptr<AVAudioSession> AVAudioSession::sharedInstance() {
    // Never destroyed: the players' and modules' queues still running as the
    // process exits may reach the session while the statics go.
    static const auto* instance = new std::shared_ptr<AVAudioSession>(new AVAudioSession());
    return *instance;
}

AVAudioSessionCategory AVAudioSession::category() const {
    std::lock_guard lock(mutex_);
    return state_->category;
}

AVAudioSessionMode AVAudioSession::mode() const {
    std::lock_guard lock(mutex_);
    return state_->mode;
}

AVAudioSessionRouteSharingPolicy AVAudioSession::routeSharingPolicy() const {
    std::lock_guard lock(mutex_);
    return state_->policy;
}

AVAudioSessionCategoryOptions AVAudioSession::categoryOptions() const {
    std::lock_guard lock(mutex_);
    return state_->options;
}

// Reads the current mode and policy under the lock, then releases it before applyCategory, which
// takes the same non-recursive mutex itself.
NSErrorResult AVAudioSession::setCategory(const AVAudioSessionCategory& category,
                                          AVAudioSessionCategoryOptions options) {
    AVAudioSessionMode mode;
    AVAudioSessionRouteSharingPolicy policy;
    {
        std::lock_guard lock(mutex_);
        mode = state_->mode;
        policy = state_->policy;
    }
    return applyCategory(category, mode, policy, options);
}

// Resets the policy to Default, so a long-form policy set earlier does not survive this overload.
NSErrorResult AVAudioSession::setCategory(const AVAudioSessionCategory& category, const AVAudioSessionMode& mode,
                                          AVAudioSessionCategoryOptions options) {
    return applyCategory(category, mode, AVAudioSessionRouteSharingPolicy::Default, options);
}

NSErrorResult AVAudioSession::setCategory(const AVAudioSessionCategory& category, const AVAudioSessionMode& mode,
                                          AVAudioSessionRouteSharingPolicy policy,
                                          AVAudioSessionCategoryOptions options) {
    return applyCategory(category, mode, policy, options);
}

// Checks run before any locking, so nothing is written unless every check passes. All four fields
// are then written under one lock, so readers see either the old set or the new set, never a mix.
NSErrorResult AVAudioSession::applyCategory(const AVAudioSessionCategory& category, const AVAudioSessionMode& mode,
                                            AVAudioSessionRouteSharingPolicy policy,
                                            AVAudioSessionCategoryOptions options) {
    if (!isOneOf(category, {&AVAudioSessionCategoryAmbient, &AVAudioSessionCategorySoloAmbient,
                            &AVAudioSessionCategoryPlayback, &AVAudioSessionCategoryRecord,
                            &AVAudioSessionCategoryPlayAndRecord, &AVAudioSessionCategoryMultiRoute})) {
        return badParam("Unknown audio session category: " + category);
    }
    if (auto err = checkMode(mode)) return err;
    // Catches integers cast into the enum beyond its four values, 0 to 3.
    if (static_cast<uint64_t>(policy) > 3) return badParam("Unknown route-sharing policy.");
    if (auto err = checkOptions(category, options)) return err;
    bool longForm = policy == AVAudioSessionRouteSharingPolicy::LongFormAudio ||
                    policy == AVAudioSessionRouteSharingPolicy::LongFormVideo;
    // Playback allows only the bits 0x1, 0x2 and 0x10, and all three are in kMixingOptions. A
    // long-form policy therefore succeeds only with Playback and options of 0. For example,
    // LongFormAudio with DuckOthers (0x2) gives 0x2 & 0x13, which is nonzero, so the call is
    // refused.
    if (longForm && (category != AVAudioSessionCategoryPlayback || (options & kMixingOptions))) {
        return badParam("The long-form route-sharing policies need the playback category without mixing options.");
    }
    std::lock_guard lock(mutex_);
    state_->category = category;
    state_->mode = mode;
    state_->policy = policy;
    state_->options = options;
    return std::nullopt;
}

// It is static and never touches the state, so setMode can call it before taking the lock.
NSErrorResult AVAudioSession::checkMode(const AVAudioSessionMode& mode) {
    if (isOneOf(mode,
                {&AVAudioSessionModeDefault, &AVAudioSessionModeGameChat, &AVAudioSessionModeMeasurement,
                 &AVAudioSessionModeMoviePlayback, &AVAudioSessionModeSpokenAudio, &AVAudioSessionModeVideoChat,
                 &AVAudioSessionModeVideoRecording, &AVAudioSessionModeVoiceChat, &AVAudioSessionModeVoicePrompt})) {
        return std::nullopt;
    }
    return badParam("Unknown audio session mode: " + mode);
}

// The mode is checked only against the known list, not against the current category or policy.
NSErrorResult AVAudioSession::setMode(const AVAudioSessionMode& mode) {
    if (auto err = checkMode(mode)) return err;
    std::lock_guard lock(mutex_);
    state_->mode = mode;
    return std::nullopt;
}

bool AVAudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return state_->active;
}

// Unknown bits are refused before locking. Beyond that check, the notify-others bit has no effect
// here.
NSErrorResult AVAudioSession::setActive(bool active, AVAudioSessionSetActiveOptions options) {
    if (options & ~AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation)
        return badParam("Unknown activation options.");
    std::lock_guard lock(mutex_);
    // A refusal stored in the state is returned as is and leaves active unchanged, even when the
    // requested value equals the current one.
    if (active && state_->activationRefusal) return state_->activationRefusal;
    if (!active && state_->deactivationRefusal) return state_->deactivationRefusal;
    state_->active = active;
    return std::nullopt;
}

bool AVAudioSession::isOtherAudioPlaying() const {
    std::lock_guard lock(mutex_);
    return state_->otherAudioPlaying;
}

double AVAudioSession::preferredSampleRate() const {
    std::lock_guard lock(mutex_);
    return state_->preferredSampleRate;
}

NSErrorResult AVAudioSession::setPreferredSampleRate(double rate) {
    // Written as a negation so that NaN is refused too, because every comparison with NaN is
    // false. 192000 is accepted; 0 and negative rates are not.
    if (!(rate > 0 && rate <= 192000)) return badParam("The preferred sample rate is out of range.");
    std::lock_guard lock(mutex_);
    state_->preferredSampleRate = rate;
    return std::nullopt;
}

std::vector<AVAudioSessionPortDescriptionPtr> AVAudioSession::availableInputs() const {
    std::lock_guard lock(mutex_);
    // Returns a copy of the vector. The ports themselves are shared and const.
    return state_->inputs;
}

AVAudioSessionRouteDescription AVAudioSession::currentRoute() const {
    std::lock_guard lock(mutex_);
    AVAudioSessionRouteDescription route;
    // Ambient, SoloAmbient and Playback give a route with no inputs.
    bool records = isOneOf(state_->category, {&AVAudioSessionCategoryRecord, &AVAudioSessionCategoryPlayAndRecord,
                                              &AVAudioSessionCategoryMultiRoute});
    if (!records) return route;
    if (state_->preferredInput) {
        route.inputs.push_back(state_->preferredInput);
    } else if (!state_->inputs.empty()) {
        route.inputs.push_back(state_->inputs.front());
    }
    return route;
}

AVAudioSessionPortDescriptionPtr AVAudioSession::preferredInput() const {
    std::lock_guard lock(mutex_);
    return state_->preferredInput;
}

// A null input clears the preference. A non-null input is matched by UID alone and replaced by the
// snapshot's own pointer, so the stored port is the one availableInputs returns and the caller's
// name and type are ignored.
NSErrorResult AVAudioSession::setPreferredInput(AVAudioSessionPortDescriptionPtr input) {
    std::lock_guard lock(mutex_);
    if (input) {
        auto it = std::find_if(state_->inputs.begin(), state_->inputs.end(),
                               [&](const AVAudioSessionPortDescriptionPtr& p) { return p->UID() == input->UID(); });
        if (it == state_->inputs.end()) return badParam("The preferred input is not an available input.");
        input = *it;
    }
    state_->preferredInput = std::move(input);
    return std::nullopt;
}

AVAudioSessionRecordPermission AVAudioSession::recordPermission() const {
    std::lock_guard lock(mutex_);
    return state_->permission;
}

void AVAudioSession::requestRecordPermission(std::function<void(bool granted)> response) {
    // An empty function becomes a no-op, so the dispatched call never invokes an empty
    // std::function.
    if (!response) response = [](bool) {};
    std::optional<bool> answer;
    {
        std::lock_guard lock(mutex_);
        switch (state_->permission) {
            case AVAudioSessionRecordPermission::Granted: answer = true; break;
            case AVAudioSessionRecordPermission::Denied: answer = false; break;
            // The first request while undetermined takes the scripted prompt answer and fixes the
            // permission, so later requests hit Granted or Denied. With no prompt answer, the
            // response is parked in waitingAtPrompt and is not answered here.
            case AVAudioSessionRecordPermission::Undetermined:
                if (state_->promptAnswer) {
                    answer = *state_->promptAnswer;
                    state_->permission =
                        *answer ? AVAudioSessionRecordPermission::Granted : AVAudioSessionRecordPermission::Denied;
                } else {
                    state_->waitingAtPrompt.push_back(std::move(response));
                    return;
                }
                break;
        }
    }
    // Even an answer that is already decided arrives asynchronously, after the lock is released.
    // The callback can therefore call back into the session without deadlocking on the mutex.
    foundation::DispatchQueue::global()->async(
        [response = std::move(response), granted = *answer] { response(granted); });
}

}  // namespace platform
