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

// The format reaching a device sink stays the first one while the format
// upstream changes mid-stream (16 bits, then floats): the converter in front
// converts rather than the device renegotiating.
TEST(GstDeviceOutput, KeepsTheFirstSampleFormat) {
    platform::gst::ensureInitialized();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* device = gst_element_factory_make("fakesink", nullptr);
    g_object_set(source, "num-buffers", 10, nullptr);
    GstCaps* s16 = gst_caps_from_string("audio/x-raw,format=S16LE");
    g_object_set(format, "caps", s16, nullptr);
    gst_caps_unref(s16);
    GstElement* output = platform::gst::keepingFirstFormat(device);
    gst_bin_add_many(GST_BIN(pipeline), source, format, convert, output, nullptr);
    ASSERT_TRUE(gst_element_link_many(source, format, convert, output, nullptr));

    // Floats from the fourth buffer on.
    struct Formats {
        GstElement* filter;
        int buffers = 0;
        std::vector<std::string> converted, played;
    } formats{format, 0, {}, {}};
    // Records the format of each caps event reaching element's sink pad.
    auto addCapsProbe = [](GstElement* element, std::vector<std::string>* list) {
        GstPad* pad = gst_element_get_static_pad(element, "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                static_cast<std::vector<std::string>*>(data)->push_back(
                    gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"));
                return GST_PAD_PROBE_OK;
            },
            list, nullptr);
        gst_object_unref(pad);
    };
    addCapsProbe(convert, &formats.converted);
    addCapsProbe(device, &formats.played);
    GstPad* out = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(
        out, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* f = static_cast<Formats*>(data);
            if (++f->buffers == 3) {
                GstCaps* f32 = gst_caps_from_string("audio/x-raw,format=F32LE");
                g_object_set(f->filter, "caps", f32, nullptr);
                gst_caps_unref(f32);
            }
            return GST_PAD_PROBE_OK;
        },
        &formats, nullptr);
    gst_object_unref(out);

    ASSERT_TRUE(playToEnd(pipeline, 10 * GST_SECOND));
    EXPECT_EQ(formats.converted, (std::vector<std::string>{"S16LE", "F32LE"}));
    EXPECT_EQ(formats.played, (std::vector<std::string>{"S16LE"}));
}

}  // namespace
}  // namespace gsttest
