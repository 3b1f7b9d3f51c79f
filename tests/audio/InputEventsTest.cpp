// The desktop's capture inputs (the configuration, the virtual tone and WAV
// inputs, a short real-time run each) and the mapping of the sound server's
// requests and output devices to session notifications.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVAudioSession.h"
#include "platform/gst/GstInputConfig.h"
#include "platform/gst/GstInputs.h"
#include "platform/gst/GstSessionEvents.h"
#include "platform/testing/ScriptedSession.h"

namespace {

using platform::gst::InputConfig;
using platform::gst::SessionEventMapper;
using Event = SessionEventMapper::Event;
namespace fs = std::filesystem;

class InputEnvironment : public ::testing::Test {
protected:
    InputEnvironment() { gst_init(nullptr, nullptr); }
    ~InputEnvironment() override { ::unsetenv("CORVESSA_AUDIO_INPUT"); }
    static void use(const std::string& value) { ::setenv("CORVESSA_AUDIO_INPUT", value.c_str(), 1); }
};

TEST(InputConfigTest, ParsesEachForm) {
    using K = InputConfig::Kind;
    struct Case {
        const char* text;
        std::optional<K> kind;
        double frequency = 440;
        std::string path = {};
    };
    const Case cases[] = {
        {"", K::Devices},
        {"none", K::None},
        {"tone", K::Tone},
        {"tone:1000", K::Tone, 1000},
        {"tone:0", std::nullopt},
        {"tone:nan", std::nullopt},
        {"tone:30000", std::nullopt},
        {"tone:", std::nullopt},
        {"wav:/tmp/a.wav", K::WavFile, 440, "/tmp/a.wav"},
        {"wav:", std::nullopt},
        {"Tone", std::nullopt},
        {"mic", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto config = InputConfig::parse(c.text);
        ASSERT_EQ(config.has_value(), c.kind.has_value());
        if (!config) continue;
        EXPECT_EQ(config->kind, *c.kind);
        EXPECT_EQ(config->frequency, c.frequency);
        EXPECT_EQ(config->path, c.path);
    }
}

// What the session lists at the start, before GStreamer: all that the
// configuration decides, and nothing yet where the device monitor must look.
TEST(InputConfigTest, InputsKnownWithoutGStreamer) {
    using Uids = std::vector<std::string>;
    struct Case {
        const char* text;
        bool devicesReachable;
        std::optional<Uids> known;
    };
    const Uids virtualInput{platform::gst::kVirtualInputUid};
    const Case cases[] = {
        {"none", true, Uids{}},                  // no input at all
        {"tone:1000", true, virtualInput},       // the configured input only
        {"wav:/tmp/a.wav", true, virtualInput},  // likewise
        {"", false, virtualInput},               // no sound server or card: the fallback
        {"", true, std::nullopt},                // the device monitor must look
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.devicesReachable ? ", reachable" : ", unreachable"));
        auto ports = platform::gst::configuredInputPorts(*InputConfig::parse(c.text), c.devicesReachable);
        ASSERT_EQ(ports.has_value(), c.known.has_value());
        if (!ports) continue;
        Uids uids;
        for (const auto& port : *ports) uids.push_back(port.uid);
        EXPECT_EQ(uids, *c.known);
    }
}

// Runs the input's source through a converter, as the recorder and the
// input tap do, into an app sink until it delivered frames frames (or 20
// seconds pass: a live source starts slowly on a loaded machine under a
// sanitizer) and answers the caps and the frames seen.
std::pair<std::string, int64_t> capture(GstElement* source, int64_t frames) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, sink, nullptr);
    EXPECT_TRUE(gst_element_link_many(source, convert, sink, nullptr));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::string caps;
    int64_t seen = 0;
    while (seen < frames) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND);
        if (!sample) break;
        gchar* text = gst_caps_to_string(gst_sample_get_caps(sample));
        caps = text;
        g_free(text);
        const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        int channels = 1;
        gst_structure_get_int(s, "channels", &channels);
        const std::string format = gst_structure_get_string(s, "format");
        const int width = format == "S16LE" ? 2 : 4;
        seen += static_cast<int64_t>(gst_buffer_get_size(gst_sample_get_buffer(sample))) / (width * channels);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return {caps, seen};
}

TEST_F(InputEnvironment, VirtualInputsAreTheOnlyPortAndProduceLiveAudio) {
    use("tone:1000");
    auto ports = platform::gst::availableInputPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].uid, "corvessa-virtual-input");
    EXPECT_EQ(ports[0].name, "Virtual Input");
    EXPECT_EQ(ports[0].type, platform::AVAudioSessionPortBuiltInMic);
    EXPECT_EQ(platform::gst::makeInputSource("some-device"), nullptr);
    auto [toneCaps, toneFrames] = capture(platform::gst::makeInputSource(""), 2400);
    EXPECT_NE(toneCaps.find("rate=(int)48000"), std::string::npos) << toneCaps;
    EXPECT_NE(toneCaps.find("channels=(int)2"), std::string::npos) << toneCaps;
    EXPECT_GE(toneFrames, 2400);

    // 100 frames of 16-bit PCM: more than that arrive, so it loops. Beyond
    // two channels the file says nothing of their layout; the input still
    // feeds a converter.
    const fs::path wav = fs::temp_directory_path() / ("input-" + std::to_string(::getpid()) + ".wav");
    const struct {
        uint32_t rate;
        uint16_t channels;
    } files[] = {{8000, 1}, {48000, 4}, {22050, 8}};
    for (const auto& f : files) {
        SCOPED_TRACE(std::to_string(f.channels) + " channels");
        {
            std::ofstream out(wav, std::ios::binary);
            auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
            auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
            const uint32_t bytes = 200u * f.channels;
            out << "RIFF";
            u32(36 + bytes);
            out << "WAVEfmt ";
            u32(16), u16(1), u16(f.channels), u32(f.rate), u32(f.rate * 2 * f.channels), u16(2 * f.channels), u16(16);
            out << "data";
            u32(bytes);
            for (int i = 0; i < 100; ++i)
                for (int c = 0; c < f.channels; ++c) u16(static_cast<uint16_t>(i * 300));
        }
        use("wav:" + wav.string());
        auto [wavCaps, wavFrames] = capture(platform::gst::makeInputSource("corvessa-virtual-input"), 400);
        EXPECT_NE(wavCaps.find("rate=(int)" + std::to_string(f.rate)), std::string::npos) << wavCaps;
        EXPECT_NE(wavCaps.find("channels=(int)" + std::to_string(f.channels)), std::string::npos) << wavCaps;
        EXPECT_GE(wavFrames, 400);
    }
    fs::remove(wav);

    // What is no regular file is no WAV file either: a pipe without a writer
    // would block the open for ever (and a device such as /dev/zero never ends).
    const fs::path pipe = fs::temp_directory_path() / ("input-" + std::to_string(::getpid()) + ".fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path :
         {std::string("/nonexistent.wav"), pipe.string(), fs::temp_directory_path().string()}) {
        use("wav:" + path);
        EXPECT_EQ(platform::gst::makeInputSource(""), nullptr) << path;
    }
    fs::remove(pipe);
    use("none");
    EXPECT_TRUE(platform::gst::availableInputPorts().empty());
    EXPECT_EQ(platform::gst::makeInputSource(""), nullptr);
}

TEST(SessionEventMapperTest, CorkRequestsInterruptOnceUntilTheLastSinkIsUncorked) {
    SessionEventMapper mapper;
    int a = 0, b = 0;
    using V = std::vector<Event>;
    EXPECT_EQ(mapper.requestState(&a, GST_STATE_PLAYING), V{});
    EXPECT_EQ(mapper.requestState(&a, GST_STATE_PAUSED), V{Event::InterruptionBegan});
    EXPECT_EQ(mapper.requestState(&a, GST_STATE_PAUSED), V{});
    EXPECT_EQ(mapper.requestState(&b, GST_STATE_PAUSED), V{});
    EXPECT_EQ(mapper.requestState(&a, GST_STATE_PLAYING), V{});
    EXPECT_EQ(mapper.requestState(&b, GST_STATE_NULL), V{});
    EXPECT_EQ(mapper.requestState(&b, GST_STATE_PLAYING), V{Event::InterruptionEnded});
}

TEST(SessionEventMapperTest, ASinkGoneWhileCorkedLeavesLaterCorksReported) {
    // A renderer corked by the server drops its pipeline (a skip, a release):
    // its sink no longer holds the interruption open for everyone else, and
    // when it was the last one corked no uncork will end the interruption.
    SessionEventMapper mapper;
    int sink = 0, other = 0, renderer = 0, otherRenderer = 0;
    using V = std::vector<Event>;
    EXPECT_EQ(mapper.requestState(&sink, GST_STATE_PAUSED, &renderer), V{Event::InterruptionBegan});
    EXPECT_EQ(mapper.requestState(&other, GST_STATE_PAUSED, &otherRenderer), V{});
    EXPECT_EQ(mapper.ownerGone(&otherRenderer), V{});
    EXPECT_EQ(mapper.ownerGone(&otherRenderer), V{});
    EXPECT_EQ(mapper.ownerGone(&renderer), V{Event::InterruptionLost});
    EXPECT_EQ(mapper.ownerGone(&renderer), V{});
    EXPECT_EQ(mapper.requestState(&other, GST_STATE_PAUSED, &otherRenderer), V{Event::InterruptionBegan});
    EXPECT_EQ(mapper.requestState(&other, GST_STATE_PLAYING, &otherRenderer), V{Event::InterruptionEnded});
    // A new sink at the freed address is a sink of its own.
    EXPECT_EQ(mapper.requestState(&sink, GST_STATE_PAUSED, &renderer), V{Event::InterruptionBegan});
}

TEST(SessionEventMapperTest, LostDefaultOutputIsARouteChangeAndAllOutputsBackIsAReset) {
    SessionEventMapper mapper;
    using V = std::vector<Event>;
    const SessionEventMapper::OutputDevice speakers{"speakers", true}, hdmi{"hdmi", false};
    EXPECT_EQ(mapper.outputAdded(speakers), V{});
    EXPECT_EQ(mapper.outputAdded(hdmi), V{});
    EXPECT_EQ(mapper.outputRemoved(hdmi, true), V{});
    EXPECT_EQ(mapper.outputRemoved({"unknown", true}, true), V{});
    EXPECT_EQ(mapper.outputAdded(hdmi), V{});
    EXPECT_EQ(mapper.outputRemoved(speakers, false), V{}) << "audio goes to a file, not a device";
    EXPECT_EQ(mapper.outputAdded(speakers), V{});
    EXPECT_EQ(mapper.outputRemoved(speakers, true), V{Event::OldDeviceUnavailable});
    // The sound server goes away with every output, then comes back.
    int sink = 0;
    mapper.requestState(&sink, GST_STATE_PAUSED);
    EXPECT_EQ(mapper.outputRemoved(hdmi, true), V{});
    EXPECT_EQ(mapper.outputAdded(speakers), V{Event::MediaServicesReset});
    EXPECT_EQ(mapper.outputAdded(hdmi), V{});
    EXPECT_EQ(mapper.requestState(&sink, GST_STATE_PAUSED), V{Event::InterruptionBegan}) << "the old cork is gone";
}

TEST(SessionEventMapperTest, RendererBusMessagesPostInterruptionsOffTheBusThread) {
    gst_init(nullptr, nullptr);
    foundation::VirtualTime time;
    platform::testing::ScriptedSession::reset();
    std::vector<std::optional<int64_t>> types;
    std::mutex mutex;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName(
        platform::AVAudioSessionInterruptionNotification, platform::AVAudioSession::sharedInstance().get(),
        [&](const foundation::Notification& n) {
            std::lock_guard lock(mutex);
            types.push_back(n.userInfo.at(platform::AVAudioSessionInterruptionTypeKey).asInteger());
        });
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    GstMessage* eos = gst_message_new_eos(GST_OBJECT(sink));
    platform::gst::handleRendererBusMessage(eos, &types);
    for (GstState state : {GST_STATE_PAUSED, GST_STATE_PLAYING}) {
        GstMessage* request = gst_message_new_request_state(GST_OBJECT(sink), state);
        platform::gst::handleRendererBusMessage(request, &types);
        gst_message_unref(request);
    }
    gst_message_unref(eos);
    time.drain();
    center.removeObserver(token);
    gst_object_unref(sink);
    EXPECT_EQ(types, (std::vector<std::optional<int64_t>>{1, 0}));
    platform::testing::ScriptedSession::reset();
}

}  // namespace
