/*
 * Lists the capture inputs as session ports and builds the live source element for a chosen port.
 * The input configuration read from the environment decides first. "none" gives no port, and a
 * tone or a WAV file gives the single virtual port. With the devices configured but no sound
 * server or ALSA card, the virtual port also stands in. Only otherwise does GStreamer's device
 * monitor enumerate real sources, each turned into a port by portFor. makeInputSource repeats the
 * same decision and matches uids as portFor derives them. The virtual sources are small bins whose
 * ghost src pad gives raw interleaved audio: a sine tone, or a WAV file looped through an appsrc.
 */
#include "platform/gst/GstInputs.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "foundation/Log.h"
#include "platform/AVAudioSession.h"
#include "platform/gst/GstInputConfig.h"
#include "platform/gst/GstOutput.h"
#include "platform/gst/WavHeader.h"

namespace platform::gst {
namespace {

// ---- configuration ----

std::optional<double> parseFrequency(std::string_view text) {
    // strtod needs a zero-terminated string, which a string_view does not promise, hence the copy.
    std::string s(text);
    char* end = nullptr;
    double hz = std::strtod(s.c_str(), &end);
    // The whole text must be a number: "440" gives 440, while "440hz" stops strtod at 'h' and is
    // refused, as is "". The value must lie strictly between 0 and 24000, half the 48000 Hz rate
    // makeToneSource sets; isfinite rejects nan and infinities.
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(hz) || hz <= 0 || hz >= 24000) return std::nullopt;
    return hz;
}

// ---- real devices ----

std::string deviceProperty(GstDevice* device, const char* key) {
    // The properties structure is a copy this function owns, freed once the string is copied out;
    // a missing key or a device without properties gives "".
    GstStructure* props = gst_device_get_properties(device);
    if (!props) return {};
    const char* value = gst_structure_get_string(props, key);
    std::string out = value ? value : "";
    gst_structure_free(props);
    return out;
}

// The capture devices, skipping the monitors of outputs.
std::vector<GstDevice*> captureDevices() {
    // With no sound server and no ALSA card the monitor could find nothing, so it is not even
    // created.
    if (!audioDevicesReachable()) return {};
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    // Each listed device carries a reference; the kept ones move into the vector, and the caller
    // must unref each of them.
    GList* list = gst_device_monitor_get_devices(monitor);
    std::vector<GstDevice*> devices;
    for (GList* l = list; l; l = l->next) {
        auto* device = GST_DEVICE(l->data);
        if (deviceProperty(device, "device.class") == "monitor") {
            gst_object_unref(device);
            continue;
        }
        devices.push_back(device);
    }
    // Frees only the list cells: the device references now live in the vector or were already
    // released.
    g_list_free(list);
    gst_object_unref(monitor);
    return devices;
}

InputPortInfo portFor(GstDevice* device) {
    InputPortInfo port;
    gchar* name = gst_device_get_display_name(device);
    // The display name is a newly allocated string, freed after the copy; a device without one is
    // called "Audio Input".
    port.name = name ? name : "Audio Input";
    g_free(name);
    // The uid is the first nonempty of these properties, in this order. For example, a device with
    // no node.name but a device.name of "hw:1" gets "hw:1"; with none of them, the display name
    // serves as the uid.
    for (const char* key : {"node.name", "device.name", "alsa.card_name", "object.path"}) {
        port.uid = deviceProperty(device, key);
        if (!port.uid.empty()) break;
    }
    if (port.uid.empty()) port.uid = port.name;
    const std::string bus = deviceProperty(device, "device.bus");
    const std::string formFactor = deviceProperty(device, "device.form_factor");
    // The bus is checked before the form factor, so a USB headset is reported as USB audio;
    // anything unrecognised counts as the built-in mic.
    if (bus == "usb") {
        port.type = AVAudioSessionPortUSBAudio;
    } else if (bus == "bluetooth") {
        port.type = AVAudioSessionPortBluetoothHFP;
    } else if (formFactor == "headset" || formFactor == "headphone") {
        port.type = AVAudioSessionPortHeadsetMic;
    } else {
        port.type = AVAudioSessionPortBuiltInMic;
    }
    return port;
}

InputPortInfo virtualPort() { return {kVirtualInputUid, kVirtualInputName, AVAudioSessionPortBuiltInMic}; }

// ---- the virtual input ----

// A bin of source ! second, its source pad that of second; null (and
// nothing leaked) when either element is missing.
GstElement* sourceBin(GstElement* source, GstElement* second) {
    if (!source || !second) {
        // The other element is still floating: ref_sink then unref takes over the floating
        // reference and drops it, destroying the element.
        if (source) gst_object_unref(gst_object_ref_sink(source));
        if (second) gst_object_unref(gst_object_ref_sink(second));
        return nullptr;
    }
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), source, second, nullptr);
    gst_element_link(source, second);
    // The bin's src pad is a ghost of second's src pad, so callers link to the bin as to a single
    // source element.
    GstPad* pad = gst_element_get_static_pad(second, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    gst_object_unref(pad);
    return bin;
}

GstElement* makeToneSource(double frequency) {
    GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    if (tone && filter) {
        // is-live makes the test source produce at clock pace rather than as fast as downstream
        // pulls.
        g_object_set(tone, "is-live", TRUE, "freq", frequency, nullptr);
        gst_util_set_object_arg(G_OBJECT(tone), "wave", "sine");
        // Fixes the tone to 48 kHz stereo, signed 16-bit, interleaved.
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 48000,
                                            "channels", G_TYPE_INT, 2, "layout", G_TYPE_STRING, "interleaved", nullptr);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    return sourceBin(tone, filter);
}

// A WAV file's PCM samples and their raw-audio caps.
struct WavData {
    std::string format;  // GStreamer's audio format name
    int rate = 0;
    int channels = 0;
    // channels times bytes per sample, e.g. 6 for 24-bit stereo; it trims the data to whole frames
    // and sizes each pushed buffer.
    int bytesPerFrame = 0;
    std::vector<uint8_t> samples;
};

// PCM (8, 16, 24, 32 bit) and 32-bit float WAV files; none for anything else.
std::optional<WavData> readWav(const std::string& path) {
    // Only a regular file: it is read whole, and a pipe would block the open
    // and a device such as /dev/zero never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The whole file is loaded into memory before any parsing.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Needs at least the 12-byte RIFF header, starting with "RIFF", and wav::isWave must accept
    // the bytes before the chunks are walked.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || !wav::isWave(bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    WavData wav;
    int formatTag = 0, bits = 0;
    bool haveFormat = false, haveData = false;
    // Each chunk comes with its id, its body and the bytes actually available. A later "data"
    // chunk, or a later "fmt " chunk that parses, replaces an earlier one, and returning true
    // keeps the walk going.
    wav::forEachChunk(bytes.data(), bytes.size(), [&](const uint8_t* id, const uint8_t* body, size_t available) {
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (auto format = wav::parseFormat(body, available)) {
                formatTag = format->tag;
                wav.channels = format->channels;
                wav.rate = static_cast<int>(format->rate);
                bits = format->bits;
                haveFormat = true;
            }
        } else if (std::memcmp(id, "data", 4) == 0) {
            wav.samples.assign(body, body + available);
            haveData = true;
        }
        return true;
    });
    // Both chunks must be present and the shape plausible: 1 to 8 channels and a rate up to 384000
    // Hz.
    if (!haveFormat || !haveData || wav.channels <= 0 || wav.channels > 8 || wav.rate <= 0 || wav.rate > 384000) {
        return std::nullopt;
    }
    // Tag 1 is integer PCM and tag 3 IEEE float; any other tag or width gives no file. 8-bit WAV
    // samples are unsigned, hence U8.
    if (formatTag == 1 && bits == 8) wav.format = "U8";
    else if (formatTag == 1 && bits == 16) wav.format = "S16LE";
    else if (formatTag == 1 && bits == 24) wav.format = "S24LE";
    else if (formatTag == 1 && bits == 32) wav.format = "S32LE";
    else if (formatTag == 3 && bits == 32) wav.format = "F32LE";
    else return std::nullopt;
    wav.bytesPerFrame = wav.channels * bits / 8;
    // Drops a trailing partial frame: 1003 bytes of 24-bit stereo (6 per frame) become 1002. Data
    // shorter than one frame leaves nothing and the file is refused, which keeps needData's modulo
    // away from zero.
    wav.samples.resize(wav.samples.size() / wav.bytesPerFrame * wav.bytesPerFrame);
    if (wav.samples.empty()) return std::nullopt;
    return wav;
}

// Feeds an appsrc the file's frames in a loop, 20 ms at a time, with
// timestamps that keep counting across the loops.
struct WavLoop {
    WavData wav;
    // Byte position in samples where the next push continues; it stays frame-aligned because every
    // push is a whole number of frames.
    size_t offset = 0;
    // Frames pushed since the start, counted across loops, from which each timestamp is computed.
    uint64_t framesPushed = 0;

    static void needData(GstAppSrc* src, guint, gpointer data) {
        auto* self = static_cast<WavLoop*>(data);
        // One fiftieth of a second, 20 ms: 882 frames at 44100 Hz, 960 at 48000. A rate below 50
        // would give 0, hence at least one frame.
        const size_t frames = std::max<size_t>(1, self->wav.rate / 50);
        const size_t size = frames * self->wav.bytesPerFrame;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        // Fills the buffer, wrapping to the file's start as needed. With 1000 bytes of samples,
        // offset 800 and size 3528, it copies 200 bytes, wraps, then copies 1000, 1000, 1000 and
        // 328, leaving the offset at 328.
        for (size_t written = 0; written < size;) {
            const size_t n = std::min(size - written, self->wav.samples.size() - self->offset);
            std::memcpy(map.data + written, self->wav.samples.data() + self->offset, n);
            written += n;
            self->offset = (self->offset + n) % self->wav.samples.size();
        }
        gst_buffer_unmap(buffer, &map);
        // Timestamps come from the frame count, not the byte offset, so they keep rising when the
        // file loops: after 882 frames at 44100 Hz the next PTS is 20 ms.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(self->framesPushed, GST_SECOND, self->wav.rate);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(frames, GST_SECOND, self->wav.rate);
        self->framesPushed += frames;
        // push_buffer takes over the buffer's reference.
        gst_app_src_push_buffer(src, buffer);
    }
};

GstElement* makeWavSource(const std::string& path) {
    auto wav = readWav(path);
    if (!wav) {
        foundation::systemLog(foundation::LogLevel::Warning, "gst", "virtual input: not a PCM WAV file: " + path);
        return nullptr;
    }
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstElement* pace = gst_element_factory_make("clocksync", nullptr);
    // If either factory is missing, sourceBin releases the other element and returns null.
    if (!src || !pace) return sourceBin(src, pace);
    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, wav->format.c_str(), "rate", G_TYPE_INT, wav->rate,
                            "channels", G_TYPE_INT, wav->channels, "layout", G_TYPE_STRING, "interleaved", nullptr);
    // Beyond two channels a converter needs their layout, which a plain
    // WAV file does not give: the usual one for that count.
    if (wav->channels > 2) {
        gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, gst_audio_channel_get_fallback_mask(wav->channels),
                            nullptr);
    }
    // With the TIME format, appsrc takes the PTS values set in needData as times. The clocksync
    // behind it releases each buffer at its timestamp, so the file plays at real-time pace.
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, nullptr);
    gst_caps_unref(caps);
    // From here appsrc owns the loop data: the destroy notify given with the callbacks deletes it.
    auto* loop = new WavLoop{std::move(*wav)};
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &WavLoop::needData;
    gst_app_src_set_callbacks(GST_APP_SRC(src), &callbacks, loop, [](gpointer p) { delete static_cast<WavLoop*>(p); });
    return sourceBin(src, pace);
}

GstElement* makeVirtualSource(const InputConfig& config) {
    return config.kind == InputConfig::Kind::WavFile ? makeWavSource(config.path) : makeToneSource(config.frequency);
}

}  // namespace

std::optional<InputConfig> InputConfig::parse(std::string_view text) {
    InputConfig config;
    // Empty text keeps the same default config that fromEnvironment gives for an unset variable.
    if (text.empty()) return config;
    if (text == "none") {
        config.kind = Kind::None;
        return config;
    }
    if (text == "tone") {
        config.kind = Kind::Tone;
        return config;
    }
    // "tone:440" gives a 440 Hz tone. "tone:" or "tone:abc" fails parseFrequency, and the whole
    // text is then refused rather than read as a plain "tone".
    if (text.starts_with("tone:")) {
        auto hz = parseFrequency(text.substr(5));
        if (!hz) return std::nullopt;
        config.kind = Kind::Tone;
        config.frequency = *hz;
        return config;
    }
    // "wav:" with nothing after it falls through to the refusal below. The path itself is not
    // checked here, only when makeWavSource reads it.
    if (text.starts_with("wav:") && text.size() > 4) {
        config.kind = Kind::WavFile;
        config.path = std::string(text.substr(4));
        return config;
    }
    return std::nullopt;
}

InputConfig InputConfig::fromEnvironment() {
    const char* value = std::getenv("CORVESSA_AUDIO_INPUT");
    if (!value) return {};
    if (auto config = parse(value)) return *config;
    // Each call logs again, and availableInputPorts and makeInputSource call fromEnvironment every
    // time.
    foundation::systemLog(foundation::LogLevel::Warning, "gst",
                          std::string("CORVESSA_AUDIO_INPUT names no input, using the devices: ") + value);
    return {};
}

std::optional<std::vector<InputPortInfo>> configuredInputPorts(const InputConfig& config, bool devicesReachable) {
    switch (config.kind) {
        case InputConfig::Kind::None: return std::vector<InputPortInfo>{};
        case InputConfig::Kind::Tone:
        case InputConfig::Kind::WavFile: return std::vector{virtualPort()};
        case InputConfig::Kind::Devices: break;
    }
    // The devices are configured but none could be found, so the virtual port stands in.
    if (!devicesReachable) return std::vector{virtualPort()};
    // No answer: only the device monitor can tell.
    return std::nullopt;
}

std::vector<InputPortInfo> inputPortsKnownAtStart() {
    // Never asks the device monitor: when the devices decide, this answers empty and leaves them
    // to availableInputPorts.
    return configuredInputPorts(InputConfig::fromEnvironment(), audioDevicesReachable())
        .value_or(std::vector<InputPortInfo>{});
}

std::vector<AVAudioSessionPortDescriptionPtr> sessionPorts(const std::vector<InputPortInfo>& ports) {
    std::vector<AVAudioSessionPortDescriptionPtr> out;
    out.reserve(ports.size());
    for (const auto& port : ports)
        out.push_back(std::make_shared<AVAudioSessionPortDescription>(port.name, port.type, port.uid));
    return out;
}

std::vector<InputPortInfo> availableInputPorts() {
    if (auto known = configuredInputPorts(InputConfig::fromEnvironment(), audioDevicesReachable())) return *known;
    std::vector<InputPortInfo> ports;
    for (GstDevice* device : captureDevices()) {
        ports.push_back(portFor(device));
        // portFor has copied out what it needs, so each device's reference from captureDevices is
        // released here.
        gst_object_unref(device);
    }
    // Devices were reachable but none was found, or all were output monitors, so the virtual port
    // stands in.
    if (ports.empty()) ports.push_back(virtualPort());
    return ports;
}

GstElement* makeInputSource(const std::string& uid) {
    const auto config = InputConfig::fromEnvironment();
    if (config.kind == InputConfig::Kind::None) return nullptr;
    if (config.kind != InputConfig::Kind::Devices) {
        // With a tone or a WAV file configured, only an empty uid or the virtual uid gets a
        // source; any other uid gets null.
        return uid.empty() || uid == kVirtualInputUid ? makeVirtualSource(config) : nullptr;
    }
    auto devices = captureDevices();
    GstElement* source = nullptr;
    for (GstDevice* device : devices) {
        // The first device whose portFor uid matches becomes the source, or simply the first
        // device when uid is empty. The loop still runs to the end so that every device reference
        // is released.
        if (!source && (uid.empty() || portFor(device).uid == uid)) source = gst_device_create_element(device, nullptr);
        gst_object_unref(device);
    }
    // As in availableInputPorts, the virtual source stands in only when no device was found at
    // all; with devices present, an unmatched uid gives null.
    if (!source && devices.empty() && (uid.empty() || uid == kVirtualInputUid)) source = makeVirtualSource(config);
    return source;
}

}  // namespace platform::gst
