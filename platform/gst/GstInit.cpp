#include "platform/gst/GstInit.h"

#include <pthread.h>

#include "platform/AVAudioSessionEvents.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstInputs.h"
#include "platform/gst/GstSessionEvents.h"

namespace platform::gst {

StartupThread::StartupThread(std::function<void()> beforeGStreamer)
    : thread_([this, beforeGStreamer = std::move(beforeGStreamer)] {
          pthread_setname_np(pthread_self(), "gst-startup");
          if (beforeGStreamer) beforeGStreamer();
          ensureInitialized();
          if (!ending_.load()) startSessionEvents();
      }) {}

StartupThread::~StartupThread() {
    ending_.store(true);
    thread_.join();
    stopSessionEvents();
}

std::unique_ptr<StartupThread> StartupThread::start(std::function<void()> beforeGStreamer) {
    // Before the thread exists: the first look at the inputs finds these.
    AVAudioSessionEvents::setAvailableInputs(sessionPorts(inputPortsKnownAtStart()));
    return std::unique_ptr<StartupThread>(new StartupThread(std::move(beforeGStreamer)));
}

}  // namespace platform::gst
