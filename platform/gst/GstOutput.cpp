/*
 * Chooses and builds the sink element that rendered audio goes to. makeSink dispatches on the
 * AudioOutput kind. For the device output it asks deviceSinkOnce, which decides once per process
 * from two cheap checks, a Unix-socket connect to the sound server and a read of the ALSA card
 * list, and logs the choice. It then wraps pulsesink, alsasink or autoaudiosink in
 * keepingFirstFormat. The null output and the silent fallback are a clock-synced fakesink, and the
 * WAV output is a convert, S16LE filter, wavenc and filesink bin. audioDevicesReachable repeats
 * the same two checks on every call.
 */
#include "platform/gst/GstOutput.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "foundation/Log.h"
#include "platform/gst/GstLink.h"

namespace platform::gst {

namespace {

// Whether something accepts connections on the Unix socket at path; a
// non-blocking connect answers at once, it never waits on a server.
bool socketAnswers(const std::string& path) {
    sockaddr_un address{};
    // The path plus the terminating zero already in the zeroed address must fit sun_path; an empty
    // or longer path counts as no answer.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Any failure of the non-blocking connect, such as no socket file or no listener, counts as
    // not answering; the descriptor is closed either way.
    bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return answers;
}

// PulseAudio, or PipeWire's PulseAudio service, at the places clients look.
bool soundServerAnswers() {
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
        std::string_view text = server;
        // "unix:/some/path" checks that socket; any other value, such as a host name, is assumed
        // to answer.
        if (text.starts_with("unix:")) return socketAnswers(std::string(text.substr(5)));
        return true;  // a network server: the sink reports it if it does not answer
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    // Without XDG_RUNTIME_DIR there is nowhere to look; either PulseAudio's native socket or
    // PipeWire's socket there is enough.
    return socketAnswers(std::string(runtime) + "/pulse/native") || socketAnswers(std::string(runtime) + "/pipewire-0");
}

// /proc/asound/cards lists one entry per card, or "--- no soundcards ---".
bool hasAlsaCard() {
    // A missing or unreadable file yields no lines and so means no card.
    std::ifstream cards("/proc/asound/cards");
    std::string line;
    while (std::getline(cards, line)) {
        if (line.find("no soundcards") != std::string::npos) return false;
        // A card entry is a nonblank line containing '['; the first one found answers true.
        if (line.find_first_not_of(' ') != std::string::npos && line.find('[') != std::string::npos) return true;
    }
    return false;
}

bool hasFactory(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    // find returns a reference, which is released at once; only its presence matters.
    if (factory) gst_object_unref(factory);
    return factory != nullptr;
}

DeviceSink deviceSinkOnce() {
    static std::once_flag once;
    static DeviceSink sink = DeviceSink::Silent;
    // call_once runs the checks and logs the line only on the first call, even with concurrent
    // callers; every later call returns the stored choice.
    std::call_once(once, [] {
        sink = chooseDeviceSink(soundServerAnswers(), hasAlsaCard());
        const char* line = "audio output: no sound server or device; sound is discarded at the real-time pace";
        if (sink == DeviceSink::SoundServer) line = "audio output: the sound server";
        if (sink == DeviceSink::AlsaCard) line = "audio output: the ALSA device";
        foundation::systemLog(foundation::LogLevel::Info, "gst", line);
    });
    return sink;
}

// The named sink when its plugin is installed; else autoaudiosink finds
// another that serves the same server or card. The sound server takes every
// rate; an ALSA device, or whatever autoaudiosink finds, may want its own.
GstElement* deviceSink(const char* name, bool takesEveryRate) {
    // resample is the inverse of takesEveryRate: pulsesink gets no resampler, while alsasink and
    // the autoaudiosink fallback get one.
    if (hasFactory(name)) return keepingFirstFormat(gst_element_factory_make(name, nullptr), !takesEveryRate);
    return keepingFirstFormat(gst_element_factory_make("autoaudiosink", nullptr), true);
}

GstElement* makeSilentSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // sync makes fakesink wait for each buffer's clock time, so discarded audio still takes real
    // time.
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

}  // namespace

// The decoded format changes when a processing tap comes or goes (floats
// for the tap), and a device sink that renegotiates drains and reopens its
// device: an audible gap.
GstElement* keepingFirstFormat(GstElement* sink, bool resample) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, filter, sink, nullptr);
    if (resample) {
        GstElement* resampler = gst_element_factory_make("audioresample", nullptr);
        gst_bin_add(GST_BIN(bin), resampler);
        linkInOrder({convert, resampler, filter, sink});
    } else {
        linkInOrder({convert, filter, sink});
    }
    GstPad* in = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", in));
    gst_object_unref(in);
    GstPad* out = gst_element_get_static_pad(filter, "src");
    // The probe watches the filter's output for its first CAPS event, which carries the format
    // negotiated while the filter still allowed any, e.g. S16LE.
    gst_pad_add_probe(
        out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer pinned) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            const gchar* format = gst_structure_get_string(gst_caps_get_structure(caps, 0), "format");
            if (format) {
                // The filter is narrowed to that one format, so a later upstream change, say to
                // F32LE, is converted by audioconvert instead of reaching the sink.
                GstCaps* kept = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format, nullptr);
                g_object_set(pinned, "caps", kept, nullptr);
                gst_caps_unref(kept);
            }
            // Removing the probe after the first CAPS event keeps the filter pinned to that first
            // format; earlier events pass and leave the probe in place.
            return GST_PAD_PROBE_REMOVE;
        },
        filter, nullptr);
    gst_object_unref(out);
    return bin;
}

bool audioDevicesReachable() { return soundServerAnswers() || hasAlsaCard(); }

DeviceSink chooseDeviceSink(bool serverAnswers, bool alsaCard) {
    // Both true gives SoundServer; false and true gives AlsaCard; false and false gives Silent.
    if (serverAnswers) return DeviceSink::SoundServer;
    return alsaCard ? DeviceSink::AlsaCard : DeviceSink::Silent;
}

std::optional<AudioOutput> AudioOutput::parse(std::string_view text) {
    if (text.empty()) return device();
    if (text == "null") return null();
    constexpr std::string_view wavPrefix = "wav:";
    // "wav:" alone is refused rather than taken as an empty path.
    if (text.starts_with(wavPrefix) && text.size() > wavPrefix.size()) {
        return wavFile(std::string(text.substr(wavPrefix.size())));
    }
    return std::nullopt;
}

AudioOutput AudioOutput::fromEnvironment() {
    const char* value = std::getenv("CORVESSA_AUDIO_OUTPUT");
    if (!value) return device();
    if (auto output = parse(value)) return *output;
    foundation::systemLog(foundation::LogLevel::Warning, "gst",
                          std::string("CORVESSA_AUDIO_OUTPUT names no output, using the device: ") + value);
    return device();
}

GstElement* AudioOutput::makeSink() const {
    switch (kind) {
        case Kind::Device:
            // The choice is cached, so every device sink made in this process uses the same kind.
            switch (deviceSinkOnce()) {
                case DeviceSink::SoundServer: return deviceSink("pulsesink", true);
                case DeviceSink::AlsaCard: return deviceSink("alsasink", false);
                case DeviceSink::Silent: return makeSilentSink();
            }
            // Reached only with a DeviceSink value outside the three named ones.
            return nullptr;
        case Kind::Null: return makeSilentSink();
        case Kind::WavFile: {
            GstElement* bin = gst_bin_new(nullptr);
            GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
            GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
            GstElement* encoder = gst_element_factory_make("wavenc", nullptr);
            GstElement* file = gst_element_factory_make("filesink", nullptr);
            // wavenc always receives signed 16-bit little-endian samples; audioconvert turns,
            // e.g., F32LE input into S16LE.
            GstCaps* s16 = gst_caps_from_string("audio/x-raw,format=S16LE");
            g_object_set(caps, "caps", s16, nullptr);
            gst_caps_unref(s16);
            // sync FALSE lets filesink write as data comes rather than at clock pace.
            g_object_set(file, "location", path.c_str(), "sync", FALSE, nullptr);
            gst_bin_add_many(GST_BIN(bin), convert, caps, encoder, file, nullptr);
            linkInOrder({convert, caps, encoder, file});
            // The bin's sink pad is a ghost of the converter's, so the bin links like a single
            // sink element.
            GstPad* pad = gst_element_get_static_pad(convert, "sink");
            gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
            gst_object_unref(pad);
            return bin;
        }
    }
    return nullptr;
}

}  // namespace platform::gst
