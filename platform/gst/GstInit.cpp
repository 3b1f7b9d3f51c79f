#include "platform/gst/GstInit.h"

#include <pthread.h>

#include <array>
#include <cstdlib>

#include "platform/AVAudioSessionEvents.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstInputs.h"
#include "platform/gst/GstSessionEvents.h"

namespace platform::gst {

namespace {

// A new thread's malloc arena grows one page per mprotect call, and each call
// takes the address-space lock that the JavaScript thread's own mappings and
// page faults wait on while the application launches: GStreamer's registry
// load made some 500 of them. Growing the arena in large steps first makes
// them a few dozen; the blocks go back at once, and the arena keeps its
// grown size for the load (and, once this thread ends, for the thread that
// takes the arena over).
void growThreadHeap() {
    constexpr size_t kBlock = 120 * 1024;  // under malloc's lowest mmap threshold, so taken from the arena
    std::array<void*, 34> blocks{};        // about 4 MiB: the registry's load, with room
    for (void*& block : blocks) {
        block = std::malloc(kBlock);
        asm volatile("" : : "r"(block) : "memory");  // so that the compiler keeps the allocation
    }
    for (void* block : blocks) std::free(block);
}

}  // namespace

StartupThread::StartupThread(std::function<void()> beforeGStreamer)
    : thread_([this, beforeGStreamer = std::move(beforeGStreamer)] {
          pthread_setname_np(pthread_self(), "gst-startup");
          growThreadHeap();
          if (beforeGStreamer) beforeGStreamer();
          ensureInitialized();
          if (!ending_.load()) startSessionEvents();
      }) {}

StartupThread::~StartupThread() {
    ending_.store(true);
    thread_.join();
    stopSessionEvents();
}

void StartupThread::publishKnownInputs() {
    AVAudioSessionEvents::setAvailableInputs(sessionPorts(inputPortsKnownAtStart()));
}

std::unique_ptr<StartupThread> StartupThread::start(std::function<void()> beforeGStreamer) {
    return std::unique_ptr<StartupThread>(new StartupThread(std::move(beforeGStreamer)));
}

}  // namespace platform::gst
