// GStreamer's start-up on a thread of its own from the process's start: the
// registry load, the capture inputs' publication and the device watch, while
// the main thread launches the application and the JavaScript runtime loads
// the bundle. Whatever needs GStreamer first (ensureInitialized) waits only
// for what remains of its initialisation; creating a player waits for none
// of it. A first look at the session's inputs waits for their publication.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace platform::gst {

class StartupThread {
public:
    // Starts GStreamer's initialisation (ensureInitialized) and then the
    // session events (startSessionEvents) on a new thread; returns at once.
    static std::unique_ptr<StartupThread> start();
    // Waits for the thread, which skips the session events when the process
    // ends before they start: its statics must not go while the thread
    // still initialises them.
    ~StartupThread();

    StartupThread(const StartupThread&) = delete;
    StartupThread& operator=(const StartupThread&) = delete;

private:
    StartupThread();
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

}  // namespace platform::gst
