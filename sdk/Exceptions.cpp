/*
 * Builds the SDK's error codes from exception class names, and the reason text of
 * ArgumentCountException.
 */
#include "sdk/Exceptions.h"

#include <cctype>

namespace sdk {

std::string errorCodeForName(std::string_view className) {
    constexpr std::string_view suffix = "Exception";
    // The suffix is stripped only from longer names, so a class named just "Exception" gives
    // "ERR_EXCEPTION".
    if (className.size() > suffix.size() && className.substr(className.size() - suffix.size()) == suffix)
        className.remove_suffix(suffix.size());
    std::string code = "ERR_";
    for (size_t i = 0; i < className.size(); ++i) {
        auto c = static_cast<unsigned char>(className[i]);
        // An underscore goes before an uppercase letter that follows a lowercase one or ends an
        // acronym: "HTTPErrorException" becomes "HTTPError", and only E (after P, before r) is a
        // boundary, giving "ERR_HTTP_ERROR".
        bool boundary = i > 0 && std::isupper(c) &&
                        (std::islower(static_cast<unsigned char>(className[i - 1])) ||
                         (i + 1 < className.size() && std::islower(static_cast<unsigned char>(className[i + 1]))));
        if (boundary) code += '_';
        code += static_cast<char>(std::toupper(c));
    }
    return code;
}

namespace {
std::string countReason(size_t received, size_t required, size_t maximum) {
    auto arguments = [](size_t n) { return std::to_string(n) + (n == 1 ? " argument" : " arguments"); };
    // countReason(3, 1, 2) gives "Received 3 arguments, but between 1 and 2 arguments were
    // expected"; (0, 1, 1) ends "1 argument was expected".
    std::string expected =
        required == maximum ? arguments(maximum) : "between " + std::to_string(required) + " and " + arguments(maximum);
    return "Received " + arguments(received) + ", but " + expected +
           (required == maximum && maximum == 1 ? " was" : " were") + " expected";
}
}  // namespace

ArgumentCountException::ArgumentCountException(size_t received, size_t required, size_t maximum)
    : Exception("ArgumentCountException", countReason(received, required, maximum)) {}

}  // namespace sdk
