// PrerollShelf: prerolled pipelines handed from a backend's probes to its
// renderers, so that a file is opened and parsed once. A probe opens its
// source in the very pipeline a renderer plays (RenderPipeline), prerolls
// it, reads the asset's description from it and shelves it; a renderer
// that opens the same request takes it and starts at once.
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

    static uint64_t newOwner();

private:
    struct Entry {
        uint64_t owner;
        MediaRequest request;
        std::shared_ptr<PrerolledPipeline> prerolled;
    };
    static void discard(std::shared_ptr<PrerolledPipeline> prerolled);

    std::mutex mutex_;
    std::deque<Entry> entries_;
};

}  // namespace platform::gst
