// Exceptions that modules throw back to JavaScript. An exception has a
// name (its class name), a code derived from the name ("AudioStateException"
// gives "ERR_AUDIO_STATE") and a reason, the text JavaScript sees: a
// synchronous function's exception becomes a thrown Error, an asynchronous
// function's a rejected promise, both with "message" = reason and
// "code" = code.
//
// A module's exception with a fixed text:
//   struct NoInputFoundException : sdk::Exception {
//       NoInputFoundException() : Exception("NoInputFoundException", "No input port found") {}
//   };
// and one with a detail:
//   struct AudioStateException : sdk::GenericException<std::string> {
//       explicit AudioStateException(std::string d)
//           : GenericException("AudioStateException", d, "Failed to change audio state: " + d) {}
//   };
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace sdk {

// "AudioStateException" -> "ERR_AUDIO_STATE".
std::string errorCodeForName(std::string_view className);

class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason)
        : name_(std::move(name)), reason_(std::move(reason)), code_(errorCodeForName(name_)) {}
    Exception(std::string name, std::string reason, std::string code)
        : name_(std::move(name)), reason_(std::move(reason)), code_(std::move(code)) {}

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const std::string& code() const { return code_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    std::string code_;
};

// An exception carrying one parameter (the detail its reason is made from).
template <typename Param>
class GenericException : public Exception {
public:
    GenericException(std::string name, Param detail, std::string reason)
        : Exception(std::move(name), std::move(reason)), param(std::move(detail)) {}

    const Param param;
};

// The SDK's own exceptions.

// A JavaScript value that cannot become the declared argument or field type.
struct ArgumentCastException : Exception {
    explicit ArgumentCastException(std::string reason) : Exception("ArgumentCastException", std::move(reason)) {}
};

// A call with more arguments than declared, or fewer than required.
struct ArgumentCountException : Exception {
    ArgumentCountException(size_t received, size_t required, size_t maximum);
};

// The application context (or one of its services) is gone.
struct AppContextLostException : Exception {
    AppContextLostException() : Exception("AppContextLostException", "The app context has been lost") {}
};

// A function called on an object that is not of its class.
struct IncompatibleReceiverException : Exception {
    explicit IncompatibleReceiverException(const std::string& className)
        : Exception("IncompatibleReceiverException",
                    "The function must be called on an instance of '" + className + "'") {}
};

// A shared object used after JavaScript released it.
struct ReleasedObjectException : Exception {
    explicit ReleasedObjectException(const std::string& className)
        : Exception("ReleasedObjectException", "The native object of this '" + className + "' was released") {}
};

}  // namespace sdk
