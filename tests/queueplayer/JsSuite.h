// Runs a JavaScript test suite of tests/queueplayer/js/ in the host, with
// the queue player module bound as "NativeVerdimo", and reports what the
// suite printed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace queueplayer::testsupport {

struct SuiteResult {
    std::optional<int> exitCode;  // none when the suite never finished
    std::string output;           // the suite's console lines and the host's errors
};

// Starts the suite (js/harness.js followed by js/<file>) with props as the
// application's initial properties, then calls wait(finished) on the main
// thread: it must serve the main queue (advance virtual time, or run the
// main loop) until finished() holds or it gives up.
SuiteResult runJsSuite(const std::string& file, const foundation::Dictionary& props,
                       const std::function<void(const std::function<bool()>& finished)>& wait);

}  // namespace queueplayer::testsupport
