// Process entry: plays and records media through GStreamer, runs the application main
// loop with AppDelegate as the application delegate and exits with the
// loop's status. GStreamer starts up on a thread of its own once the
// application has launched.
#include <sys/resource.h>

#include "foundation/Dispatch.h"
#include "platform/app/RuntimeClass.h"
#include "platform/app/UIApplication.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstCaptureBackend.h"
#include "platform/gst/GstInit.h"
#include "platform/gst/LivePipelines.h"
#include "platform/mpris/MprisBridge.h"
#include "platform/net/URLSession.h"
#include "shell/AppDelegate.h"
#include "shell/CommandLineURLs.h"

namespace {

// A long playlist keeps descriptors open for each of its items, more than
// the usual soft limit of 1024 allows: the soft limit goes up to the hard
// one. Nothing here uses select().
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    raiseDescriptorLimit();
    // GStreamer's registry, the inputs and the device watch start in the background once the application has
    // launched, its JavaScript thread going: started before, they slowed that thread's own start (the first
    // JavaScript line came about 2 ms later), and the first calls that need GStreamer come well after the
    // launch. The inputs known without GStreamer are there at once, for the first look at them.
    platform::gst::StartupThread::publishKnownInputs();
    std::unique_ptr<platform::gst::StartupThread> gstStartup;
    bool ending = false;  // an exit before the main loop ran leaves GStreamer unstarted
    foundation::DispatchQueue::main()->async([&gstStartup, &ending] {
        if (!ending) gstStartup = platform::gst::StartupThread::start();
    });
    platform::gst::installAsDefault();
    platform::gst::installCaptureAsDefault();                          // recorders and the microphone stream
    const auto mediaControls = platform::mpris::MprisBridge::start();  // the desktop's media controls, if it has a bus
    shell::openURLsAfterLaunch(shell::urlsFromArguments(argc, argv));
    const std::string delegateClassName = platform::NSStringFromClass(platform::classOf<shell::AppDelegate>());
    const int status = platform::UIApplicationMain(argc, argv, nullptr, delegateClassName.c_str());
    ending = true;
    // Downloads (artwork) end now rather than hold the drain below for as
    // long as a slow server keeps sending.
    platform::URLSession::cancelAllTasksForExit();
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
