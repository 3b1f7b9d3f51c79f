// Process entry: plays and records media through GStreamer, runs the application main
// loop with AppDelegate as the application delegate and exits with the
// loop's status. GStreamer starts up on a thread of its own meanwhile.
#include "foundation/Dispatch.h"
#include "platform/app/RuntimeClass.h"
#include "platform/app/UIApplication.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstCaptureBackend.h"
#include "platform/gst/GstInit.h"
#include "platform/gst/LivePipelines.h"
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
    const int status = platform::UIApplicationMain(argc, argv, nullptr, delegateClassName.c_str());
    // What the application's teardown set going (module methods, player
    // events, pipeline teardowns) ends while the process is whole: a block
    // still running as the statics and libraries go would reach them gone.
    // Players the application left alive stop here too: a pipeline still
    // running could load a plugin as the exit unloads libraries.
    foundation::drainAllQueues();
    platform::gst::LivePipelines::shared().stopAll();
    foundation::drainAllQueues();
    return status;
}
