// GStreamer's start-up on a thread of its own: the registry load, the
// capture devices' publication and the device watch, while the JavaScript
// runtime loads the bundle. Whatever needs GStreamer first
// (ensureInitialized) waits only for what remains of its initialisation;
// creating a player waits for none of it.
//
// The session's inputs never wait for the thread: publishKnownInputs(),
// called before the thread starts, gives the session the inputs known
// without GStreamer (GstInputs.h: the configured virtual input, or none yet
// when the devices decide), and the devices that the thread finds join them
// later, announced as newly plugged devices (a route change, new device
// available).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace platform::gst {

class StartupThread {
public:
    // Gives the session the inputs known without GStreamer, for the first
    // look at them: called before start(), which may come later.
    static void publishKnownInputs();
    // Starts GStreamer's initialisation (ensureInitialized) and the session
    // events (startSessionEvents) on a new thread; returns at once.
    // beforeGStreamer, when given, runs first on that thread (a test holds
    // the start-up there).
    static std::unique_ptr<StartupThread> start(std::function<void()> beforeGStreamer = {});
    // Waits for the thread, which skips the session events when the process
    // ends before they start: its statics must not go while the thread
    // still initialises them. Then stops the session events
    // (stopSessionEvents), whose device watch and posts would otherwise
    // reach the session while the process's statics go.
    ~StartupThread();

    StartupThread(const StartupThread&) = delete;
    StartupThread& operator=(const StartupThread&) = delete;

private:
    explicit StartupThread(std::function<void()> beforeGStreamer);
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

}  // namespace platform::gst
