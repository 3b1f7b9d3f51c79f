// Process entry: plays and records media through GStreamer, runs the application main
// loop with AppDelegate as the application delegate and exits with the
// loop's status. GStreamer starts up on a thread of its own meanwhile.
#include "platform/app/RuntimeClass.h"
#include "platform/app/UIApplication.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstCaptureBackend.h"
#include "platform/gst/GstInit.h"
#include "platform/mpris/MprisBridge.h"
#include "shell/AppDelegate.h"
#include "shell/CommandLineURLs.h"

int main(int argc, char** argv) {
    // GStreamer's registry, the inputs and the device watch: first, and in the background.
    const auto gstStartup = platform::gst::StartupThread::start();
    platform::gst::installAsDefault();
    platform::gst::installCaptureAsDefault();                          // recorders and the microphone stream
    const auto mediaControls = platform::mpris::MprisBridge::start();  // the desktop's media controls, if it has a bus
    shell::openURLsAfterLaunch(shell::urlsFromArguments(argc, argv));
    const std::string delegateClassName = platform::NSStringFromClass(platform::classOf<shell::AppDelegate>());
    return platform::UIApplicationMain(argc, argv, nullptr, delegateClassName.c_str());
}
