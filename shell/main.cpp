// Process entry: plays media through GStreamer, runs the application main
// loop with AppDelegate as the application delegate and exits with the
// loop's status.
#include "platform/app/RuntimeClass.h"
#include "platform/app/UIApplication.h"
#include "platform/gst/GstBackend.h"
#include "shell/AppDelegate.h"
#include "shell/CommandLineURLs.h"

int main(int argc, char** argv) {
    platform::gst::installAsDefault();
    shell::openURLsAfterLaunch(shell::urlsFromArguments(argc, argv));
    const std::string delegateClassName = platform::NSStringFromClass(platform::classOf<shell::AppDelegate>());
    return platform::UIApplicationMain(argc, argv, nullptr, delegateClassName.c_str());
}
