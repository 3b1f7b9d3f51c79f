// PrerollShelf: prerolled pipelines handed from a backend's probes to its
// renderers, so that a file is opened and parsed once. A probe opens its
// source in the very pipeline a renderer plays (RenderPipeline), prerolls
// it, reads the asset's description from it and shelves it; a renderer
// that opens the same request takes it and starts at once.
//
// A renderer that opens a request while a probe of it is under way waits
// for that probe (awaitProbe) rather than opening the source a second time.
//
// A shelved pipeline belongs to the probe that shelved it until a renderer
// takes it: the probe withdraws it when it is cancelled or destroyed. At
// most kCapacity pipelines wait (each holds a source and an output): a
// newer one pushes out the oldest, and the renderer that wanted it builds
// its own. Pipelines leaving the shelf unused stop on the Reaper, never on
// the caller's thread.
//
// Thread-safe; no call waits on GStreamer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gst/gst.h>

#include "platform/MediaTypes.h"
#include "platform/gst/GstRendererPipeline.h"

namespace platform::gst {

// A prerolled pipeline with what its bus said while it prerolled.
struct PrerolledPipeline {
    PrerolledPipeline() = default;
    PrerolledPipeline(PrerolledPipeline&&) noexcept = default;
    PrerolledPipeline& operator=(PrerolledPipeline&&) noexcept = default;
    ~PrerolledPipeline();

    std::unique_ptr<RenderPipeline> pipeline;
    // The tag lists that reached the output, in order (owned references).
    std::vector<GstTagList*> tags;
    // The group of the stream that started at the output.
    std::optional<guint> streamGroup;
};

class PrerollShelf {
public:
    static constexpr size_t kCapacity = 2;

    ~PrerollShelf();

    // Shelves prerolled for request under owner (a token of the probe).
    void put(uint64_t owner, const MediaRequest& request, PrerolledPipeline prerolled);
    // The oldest shelved pipeline for request, if any.
    std::optional<PrerolledPipeline> take(const MediaRequest& request);
    // Drops owner's pipeline, if it is still shelved.
    void withdraw(uint64_t owner);

    // A probe of request under owner started; until it settles, renderers
    // that open the same request may wait for its pipeline.
    void probing(uint64_t owner, const MediaRequest& request);
    // The probe of owner has shelved its pipeline, failed or was cancelled:
    // the renderers waiting for its request are woken, with the probe's
    // error when it spent the whole open time (a renderer that opened the
    // source again would wait as long once more).
    void settled(uint64_t owner, std::optional<NSError> timedOut = std::nullopt);
    using Wake = std::function<void(const std::optional<NSError>& timedOut)>;
    // When a probe of request is under way, keeps wake to be called (on the
    // settling thread, without the shelf's lock) once it settles, and
    // returns true; false when none is.
    bool awaitProbe(const MediaRequest& request, Wake wake);

    static uint64_t newOwner();

private:
    struct Entry {
        uint64_t owner;
        MediaRequest request;
        std::shared_ptr<PrerolledPipeline> prerolled;
    };
    static void discard(std::shared_ptr<PrerolledPipeline> prerolled);

    struct Probe {
        uint64_t owner;
        MediaRequest request;
    };
    struct Waiter {
        MediaRequest request;
        Wake wake;
    };

    std::mutex mutex_;
    std::deque<Entry> entries_;
    std::vector<Probe> probes_;
    std::vector<Waiter> waiters_;
};

}  // namespace platform::gst
