// The exceptions the audio module throws back to JavaScript; the module SDK
// turns each into a failed call or a rejected promise whose message is the
// reason below.
#pragma once

#include <string>

#include "sdk/Exceptions.h"

namespace audio {

struct AudioStateException : sdk::GenericException<std::string> {
    explicit AudioStateException(const std::string& detail)
        : GenericException("AudioStateException", detail, "Failed to change audio state: " + detail) {}
};

struct AudioPermissionsException : sdk::Exception {
    AudioPermissionsException() : Exception("AudioPermissionsException", "Recording permission has not been granted") {}
};

struct InvalidAudioModeException : sdk::GenericException<std::string> {
    explicit InvalidAudioModeException(const std::string& detail)
        : GenericException("InvalidAudioModeException", detail, "Impossible audio mode: " + detail) {}
};

struct RecordingDisabledException : sdk::Exception {
    RecordingDisabledException()
        : Exception("RecordingDisabledException", "Recording not allowed on iOS. Enable with Audio.setAudioModeAsync") {
    }
};

struct NoInputFoundException : sdk::Exception {
    NoInputFoundException() : Exception("NoInputFoundException", "No input port found") {}
};

struct PreferredInputFoundException : sdk::GenericException<std::string> {
    explicit PreferredInputFoundException(const std::string& uid)
        : GenericException("PreferredInputFoundException", uid, "Preferred input '" + uid + "' not found!") {}
};

struct AudioRecordingException : sdk::GenericException<std::string> {
    explicit AudioRecordingException(const std::string& detail)
        : GenericException("AudioRecordingException", detail, "Audio recording error: " + detail) {}
};

struct AudioStreamException : sdk::GenericException<std::string> {
    explicit AudioStreamException(const std::string& detail)
        : GenericException("AudioStreamException", detail, detail) {}
};

}  // namespace audio

namespace audio {

// A refusal of the audio session, passed on with the system's description.
struct AudioSessionErrorException : sdk::Exception {
    explicit AudioSessionErrorException(std::string description)
        : Exception("AudioSessionErrorException", std::move(description)) {}
};

}  // namespace audio
