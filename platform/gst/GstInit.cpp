#include "platform/gst/GstInit.h"

#include <pthread.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/AVAudioSessionEvents.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstInputs.h"
#include "platform/gst/GstSessionEvents.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform::gst {

namespace {

// A new thread's malloc arena grows one page per mprotect call, and each call
// takes the address-space lock that the JavaScript thread's own mappings and
// page faults wait on while the application launches: GStreamer's registry
// load made some 500 of them. Growing the arena in large steps first makes
// them a few dozen. Its pages are then made present in one call instead of
// faulting in one at a time as the load first touches them (on a virtual
// machine each fault is a trap to the hypervisor). The topmost block stays
// taken for the start-up: freed, it would let malloc trim the arena and
// discard the pages again.
class ThreadHeapReserve {
public:
    ThreadHeapReserve() {
        constexpr size_t kBlock = 120 * 1024;  // under malloc's lowest mmap threshold, so taken from the arena
        std::array<void*, 34> blocks{};        // about 4 MiB: the registry's load, with room
        for (void*& block : blocks) block = std::malloc(kBlock);
        const auto [low, high] = std::minmax_element(blocks.begin(), blocks.end(), std::less<>());
        if (!*low) {
            for (void* block : blocks) std::free(block);
            return;
        }
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t from = uintptr_t(*low) & ~(page - 1);
        const uintptr_t to = (uintptr_t(*high) + kBlock + page - 1) & ~(page - 1);
        // Only where the blocks lie together (another allocator may spread
        // them): a hint, that kernels before 5.14 refuse.
        if (to - from <= 2 * blocks.size() * kBlock) {
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        }
        top_ = *high;
        for (void* block : blocks) {
            if (block != top_) std::free(block);
        }
    }
    ~ThreadHeapReserve() { std::free(top_); }

    ThreadHeapReserve(const ThreadHeapReserve&) = delete;
    ThreadHeapReserve& operator=(const ThreadHeapReserve&) = delete;

private:
    void* top_ = nullptr;
};

}  // namespace

StartupThread::StartupThread(std::function<void()> beforeGStreamer)
    : thread_([this, beforeGStreamer = std::move(beforeGStreamer)] {
          pthread_setname_np(pthread_self(), "gst-startup");
          std::optional<ThreadHeapReserve> reserve(std::in_place);
          if (beforeGStreamer) beforeGStreamer();
          ensureInitialized();
          if (!ending_.load()) preloadPlayback(AudioOutput::fromEnvironment());
          reserve.reset();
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
