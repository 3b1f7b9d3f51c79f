#include "platform/gst/GstOutput.h"

#include <cstdlib>

#include "foundation/Log.h"

namespace platform::gst {

std::optional<AudioOutput> AudioOutput::parse(std::string_view text) {
    if (text.empty()) return device();
    if (text == "null") return null();
    constexpr std::string_view wavPrefix = "wav:";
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
            return gst_element_factory_make("autoaudiosink", nullptr);
        case Kind::Null: {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        }
        case Kind::WavFile: {
            GstElement* bin = gst_bin_new(nullptr);
            GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
            GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
            GstElement* encoder = gst_element_factory_make("wavenc", nullptr);
            GstElement* file = gst_element_factory_make("filesink", nullptr);
            GstCaps* s16 = gst_caps_from_string("audio/x-raw,format=S16LE");
            g_object_set(caps, "caps", s16, nullptr);
            gst_caps_unref(s16);
            g_object_set(file, "location", path.c_str(), "sync", FALSE, nullptr);
            gst_bin_add_many(GST_BIN(bin), convert, caps, encoder, file, nullptr);
            gst_element_link_many(convert, caps, encoder, file, nullptr);
            GstPad* pad = gst_element_get_static_pad(convert, "sink");
            gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
            gst_object_unref(pad);
            return bin;
        }
    }
    return nullptr;
}

}  // namespace platform::gst
