// The default device output: chosen once per process, named in one info
// line, and quiet on the terminal whatever the machine has (on a machine
// without a sound card, probing devices prints ALSA's and OpenAL's errors).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <gst/gst.h>

#include "foundation/Log.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstOutput.h"
#include "tests/gst/GstTestSupport.h"

namespace gsttest {
namespace {

using platform::gst::AudioOutput;

// Plays a tenth of a second of a test tone into sink to its end; false on error.
bool playShortTone(GstElement* sink) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    g_object_set(source, "num-buffers", 5, "samplesperbuffer", 882, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, sink, nullptr);
    bool linked = gst_element_link_many(source, convert, resample, sink, nullptr);
    return playToEnd(pipeline, 10 * GST_SECOND) && linked;
}

// What the process writes to its standard error while f runs.
template <typename F>
std::string standardErrorOf(F&& f) {
    ScratchDir dir;
    const auto file = dir / "stderr.txt";
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int capture = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(capture, STDERR_FILENO);
    close(capture);
    f();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return readFile(file);
}

TEST(GstDeviceOutput, ChosenOnceNamedInOneLineAndQuiet) {
    platform::gst::ensureInitialized();
    foundation::LogCapture log;
    bool played = false;
    std::string errors = standardErrorOf([&] {
        played = playShortTone(AudioOutput::device().makeSink());
        played = playShortTone(AudioOutput::device().makeSink()) && played;
    });
    EXPECT_TRUE(played);
    EXPECT_EQ(errors.find("ALSA"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AL lib"), std::string::npos) << errors;
    int lines = 0;
    for (const auto& line : log.lines()) lines += line.text.starts_with("audio output: ");
    EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace gsttest
