/*
 * Reads and changes the shared audio session's input ports for the recorder: it lists them as
 * name/type/uid dictionaries, finds the one in use through a chain of fallbacks, and picks one by
 * uid. getCurrentInput builds on getActiveInput and turns both an absent input and a session error
 * into NoInputFoundException.
 */
#include "audio/RecordingUtils.h"

#include "audio/AudioExceptions.h"

namespace audio {

using platform::AVAudioSession;

foundation::Dictionary RecordingUtils::dictionaryFor(const platform::AVAudioSessionPortDescription& port) {
    return {{"name", port.portName()}, {"type", port.portType()}, {"uid", port.UID()}};
}

foundation::Array RecordingUtils::getAvailableInputs() {
    foundation::Array inputs;
    for (const auto& port : AVAudioSession::sharedInstance()->availableInputs()) {
        inputs.emplace_back(dictionaryFor(*port));
    }
    return inputs;
}

platform::AVAudioSessionPortDescriptionPtr RecordingUtils::getActiveInput() {
    auto session = AVAudioSession::sharedInstance();
    auto route = session->currentRoute();
    // Fallback order: the current route's first input, then the session's preferred input, then
    // the first available input.
    if (!route.inputs.empty()) return route.inputs.front();
    if (auto preferred = session->preferredInput()) return preferred;
    auto available = session->availableInputs();
    if (available.empty()) return nullptr;
    // Falling back to the first available input also makes it the preferred one, so a later call
    // stops at the preferred step. A failure to set it throws AudioSessionErrorException.
    if (auto error = session->setPreferredInput(available.front())) {
        throw AudioSessionErrorException(error->localizedDescription);
    }
    return available.front();
}

foundation::Dictionary RecordingUtils::getCurrentInput() {
    platform::AVAudioSessionPortDescriptionPtr input;
    try {
        input = getActiveInput();
    } catch (const sdk::Exception&) {
        input = nullptr;
    }
    if (!input) throw NoInputFoundException();
    return dictionaryFor(*input);
}

void RecordingUtils::setInput(const std::string& uid) {
    auto session = AVAudioSession::sharedInstance();
    platform::AVAudioSessionPortDescriptionPtr match;
    // The loop does not stop at the first match, so when several ports share a UID the last one is
    // chosen.
    for (const auto& port : session->availableInputs()) {
        if (port->UID() == uid) match = port;
    }
    if (!match) throw PreferredInputFoundException(uid);
    if (auto error = session->setPreferredInput(match)) throw AudioSessionErrorException(error->localizedDescription);
}

}  // namespace audio
