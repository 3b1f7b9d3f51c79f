#include "platform/gst/GstInit.h"

#include <pthread.h>

#include "platform/AVAudioSessionEvents.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstSessionEvents.h"

namespace platform::gst {

StartupThread::StartupThread()
    : thread_([this] {
          pthread_setname_np(pthread_self(), "gst-startup");
          ensureInitialized();
          if (!ending_.load()) startSessionEvents();
      }) {}

StartupThread::~StartupThread() {
    ending_.store(true);
    thread_.join();
}

std::unique_ptr<StartupThread> StartupThread::start() {
    // Before the thread exists, so that no look at the inputs comes first.
    AVAudioSessionEvents::expectAvailableInputs();
    return std::unique_ptr<StartupThread>(new StartupThread());
}

}  // namespace platform::gst
