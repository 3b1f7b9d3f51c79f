// Links named on the command line: a desktop opens a link in an application
// by starting it with the link as an argument. They reach the application
// delegate's openURL after launch, one by one, in their order.
#pragma once

#include <vector>

#include "foundation/Url.h"

namespace shell {

// The arguments after the program name that are URLs with a scheme; each
// other argument is reported on the system log and skipped.
std::vector<foundation::URL> urlsFromArguments(int argc, const char* const* argv);

// Hands urls to the application object (and so to the delegate's openURL)
// once the main loop runs and the JavaScript application has started and
// queued its listener calls, so that listeners it adds at start hear them.
void openURLsAfterLaunch(std::vector<foundation::URL> urls);

}  // namespace shell
