// The shared audio session's input ports as the recorder's JavaScript
// functions see them: dictionaries with "name", "type" and "uid".
#pragma once

#include <string>

#include "foundation/Value.h"
#include "platform/AVAudioSession.h"

namespace audio {

class RecordingUtils {
public:
    // One dictionary per available input, in the session's order.
    static foundation::Array getAvailableInputs();
    // The first input of the current route, else the preferred input, else
    // the first available input (which becomes the preferred one); null when
    // there is none. Throws the session's error as AudioRecordingException.
    static platform::AVAudioSessionPortDescriptionPtr getActiveInput();
    // The active input's dictionary; NoInputFoundException without one.
    static foundation::Dictionary getCurrentInput();
    // Makes the available input with this uid (the last, when several have
    // it) the preferred one; PreferredInputFoundException when none has it.
    static void setInput(const std::string& uid);

    static foundation::Dictionary dictionaryFor(const platform::AVAudioSessionPortDescription& port);
};

}  // namespace audio
