// The GStreamer media backend: probes sources by prerolling the pipeline
// that then plays them (see GstProbe, PrerollShelf) and renders items with
// a pipeline of our own (RenderPipeline: decodebin on a file source for
// local files, uridecodebin for streams). Each probe and renderer has a bus
// thread of its own (BusThread) on which all its reports arrive.
#pragma once

#include <chrono>
#include <memory>

#include "platform/MediaBackend.h"
#include "platform/gst/GstOutput.h"

namespace platform::gst {

struct BackendOptions {
    AudioOutput output = AudioOutput::fromEnvironment();
    // How long a probe, or a renderer's own opening of an item, may take
    // before it fails with a time-out.
    std::chrono::milliseconds probeTimeout{20000};
};

// Initialises GStreamer once per process (thread-safe); later calls return
// at once.
void ensureInitialized();

// Loads the plugins of the elements that every render pipeline is made of
// (sources, decodebin and its type finders, the tempo stage and the
// output's sink), initialises their classes and parses the caps decodebin
// chooses by, so that the first item opened does not wait for any of it.
// Initialises GStreamer first.
void preloadPlayback(const AudioOutput& output);

std::shared_ptr<MediaBackend> makeBackend(BackendOptions options);
// A backend with the output chosen by CORVESSA_AUDIO_OUTPUT.
std::shared_ptr<MediaBackend> makeBackend();

// Makes this backend the default the player classes create when none is set.
void installAsDefault();

}  // namespace platform::gst
