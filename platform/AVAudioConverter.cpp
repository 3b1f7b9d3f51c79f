/*
 * Converts PCM buffers between formats with a GStreamer audio converter. toInfo maps each
 * AVAudioFormat to a GstAudioInfo, and initFromFormat builds the converter from the two.
 * convertToBuffer first empties output left over from the previous call, then pulls input from the
 * block, converts each input buffer whole into a staged buffer, and copies as much as fits.
 * Whatever does not fit stays in Impl as the pending buffer for the next call, and reset clears
 * both it and the resampler's history.
 */
#include "platform/AVAudioConverter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gst/audio/audio.h>

namespace platform {
namespace {

// OtherFormat and any value outside the four PCM types map to UNKNOWN, which makes toInfo fail.
GstAudioFormat gstFormat(AVAudioCommonFormat f) {
    switch (f) {
        case AVAudioCommonFormat::PCMFormatFloat32: return GST_AUDIO_FORMAT_F32;
        case AVAudioCommonFormat::PCMFormatFloat64: return GST_AUDIO_FORMAT_F64;
        case AVAudioCommonFormat::PCMFormatInt16: return GST_AUDIO_FORMAT_S16;
        case AVAudioCommonFormat::PCMFormatInt32: return GST_AUDIO_FORMAT_S32;
        case AVAudioCommonFormat::OtherFormat: break;
    }
    return GST_AUDIO_FORMAT_UNKNOWN;
}

bool toInfo(const AVAudioFormat& f, GstAudioInfo& info) {
    GstAudioFormat format = gstFormat(f.commonFormat());
    if (format == GST_AUDIO_FORMAT_UNKNOWN || f.channelCount() == 0 || f.channelCount() > 64) return false;
    // The rate is rounded to the nearest whole number, so 44099.6 becomes 44100, and a rate below
    // 0.5 gives 0 and fails.
    int rate = int(f.sampleRate() + 0.5);
    if (rate <= 0) return false;
    gst_audio_info_init(&info);
    // A positional layout for up to 8 channels, so that they mix up and
    // down (GStreamer itself positions only mono and stereo, and cannot mix
    // unpositioned channels to another count); unpositioned beyond that.
    GstAudioChannelPosition positions[64];
    const GstAudioChannelPosition* layout = nullptr;
    const int channels = int(f.channelCount());
    if (channels > 2 && channels <= 8 &&
        gst_audio_channel_positions_from_mask(channels, gst_audio_channel_get_fallback_mask(channels), positions)) {
        layout = positions;
    }
    gst_audio_info_set_format(&info, format, rate, channels, layout);
    // The layout is set after set_format, so it takes the format's interleaving rather than
    // set_format's default.
    info.layout = f.isInterleaved() ? GST_AUDIO_LAYOUT_INTERLEAVED : GST_AUDIO_LAYOUT_NON_INTERLEAVED;
    return true;
}

// Copies n frames between buffers of one format, at frame offsets.
void copyFrames(const AVAudioPCMBuffer& src, uint32_t srcAt, AVAudioPCMBuffer& dst, uint32_t dstAt, uint32_t n) {
    const AVAudioFormat& f = *src.format();
    // One frame within a channel buffer is the sample size times the stride. The destination
    // offsets use the source's frame size, so both buffers must share the format.
    size_t frameBytes = size_t(f.bytesPerSample()) * src.stride();
    for (uint32_t c = 0; c < src.channelBufferCount(); ++c)
        std::memcpy(dst.channelBytes(c) + dstAt * frameBytes, src.channelBytes(c) + srcAt * frameBytes, n * frameBytes);
}

}  // namespace

struct AVAudioConverter::Impl {
    GstAudioConverter* converter = nullptr;
    // Output of an earlier input that did not fit, from `pendingAt` on.
    std::shared_ptr<AVAudioPCMBuffer> pending;
    uint32_t pendingAt = 0;
    ~Impl() {
        if (converter) gst_audio_converter_free(converter);
    }
};

std::shared_ptr<AVAudioConverter> AVAudioConverter::initFromFormat(std::shared_ptr<const AVAudioFormat> from,
                                                                   std::shared_ptr<const AVAudioFormat> to) {
    if (!from || !to) return nullptr;
    GstAudioInfo in, out;
    if (!toInfo(*from, in) || !toInfo(*to, out)) return nullptr;
    auto impl = std::make_unique<Impl>();
    // Selects the Kaiser resampler and no dithering. gst_audio_converter_new takes ownership of
    // this structure.
    GstStructure* config =
        gst_structure_new("config", GST_AUDIO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_AUDIO_RESAMPLER_METHOD,
                          GST_AUDIO_RESAMPLER_METHOD_KAISER, GST_AUDIO_CONVERTER_OPT_DITHER_METHOD,
                          GST_TYPE_AUDIO_DITHER_METHOD, GST_AUDIO_DITHER_NONE, nullptr);
    impl->converter = gst_audio_converter_new(GST_AUDIO_CONVERTER_FLAG_NONE, &in, &out, config);
    // On failure the Impl is destroyed with a null converter, which its destructor skips.
    if (!impl->converter) return nullptr;
    return std::make_shared<AVAudioConverter>(std::move(impl), std::move(from), std::move(to));
}

AVAudioConverter::AVAudioConverter(std::unique_ptr<Impl> impl, std::shared_ptr<const AVAudioFormat> from,
                                   std::shared_ptr<const AVAudioFormat> to)
    : impl_(std::move(impl)), from_(std::move(from)), to_(std::move(to)) {}

AVAudioConverter::~AVAudioConverter() = default;

void AVAudioConverter::reset() {
    gst_audio_converter_reset(impl_->converter);
    impl_->pending.reset();
    impl_->pendingAt = 0;
}

AVAudioConverterOutputStatus AVAudioConverter::convertToBuffer(AVAudioPCMBuffer& output, NSError* error,
                                                               const AVAudioConverterInputBlock& inputBlock) {
    auto fail = [&](std::string why) {
        if (error) *error = NSError{"NSOSStatusErrorDomain", -50, std::move(why)};
        return AVAudioConverterOutputStatus::Error;
    };
    // Only an exactly equal format is accepted: same sample type, rate, channel count and
    // interleaving.
    if (!(*output.format() == *to_)) return fail("The output buffer is not in the converter's output format");

    uint32_t written = 0;
    const uint32_t capacity = output.frameCapacity();
    // This copies from the kept buffer at pendingAt into the free space of output. Once the kept
    // buffer is used up, it is dropped.
    auto takePending = [&] {
        auto& p = impl_->pending;
        if (!p) return;
        uint32_t n = std::min(p->frameLength() - impl_->pendingAt, capacity - written);
        copyFrames(*p, impl_->pendingAt, output, written, n);
        written += n;
        impl_->pendingAt += n;
        if (impl_->pendingAt == p->frameLength()) {
            p.reset();
            impl_->pendingAt = 0;
        }
    };
    takePending();

    AVAudioConverterOutputStatus endStatus = AVAudioConverterOutputStatus::HaveData;
    while (written < capacity) {
        // The number of input frames to ask for is scaled by the rate ratio. For example, 1024
        // free frames converted from 44100 to 48000 asks for 1024 × 44100 / 48000 = 940.8, which
        // becomes 940, kept between 1 and 16777216.
        uint32_t wanted =
            uint32_t(std::clamp(double(capacity - written) * from_->sampleRate() / to_->sampleRate(), 1.0, 16777216.0));
        AVAudioConverterInputStatus status = AVAudioConverterInputStatus::NoDataNow;
        auto input = inputBlock ? inputBlock(wanted, &status) : nullptr;
        // A missing block counts as no data now. A status left unchanged by the block is treated
        // the same way.
        if (status == AVAudioConverterInputStatus::NoDataNow) {
            endStatus = AVAudioConverterOutputStatus::InputRanDry;
            break;
        }
        if (status == AVAudioConverterInputStatus::EndOfStream) {
            endStatus = AVAudioConverterOutputStatus::EndOfStream;
            break;
        }
        if (!input || !(*input->format() == *from_)) {
            // Before returning an error, the frames already written are recorded as the output's
            // length.
            output.setFrameLength(written);
            return fail("The input buffer is not in the converter's input format");
        }
        uint32_t inFrames = input->frameLength();
        // An empty buffer from the block makes no progress, so the block is asked again.
        if (inFrames == 0) continue;
        // The output buffer is sized to at least one frame, so it can be made even when this input
        // produces no output yet.
        gsize outFrames = gst_audio_converter_get_out_frames(impl_->converter, inFrames);
        // Input that makes no output yet still goes in: it fills the
        // resampler's history, from which later input makes frames.
        auto staged = AVAudioPCMBuffer::initWithPCMFormat(to_, AVAudioFrameCount(std::max<gsize>(outFrames, 1)));
        if (!staged) {
            output.setFrameLength(written);
            return fail("Cannot allocate the converted frames");
        }
        std::vector<gpointer> in(input->channelBufferCount()), out(staged->channelBufferCount());
        for (uint32_t c = 0; c < in.size(); ++c) in[c] = input->channelBytes(c);
        for (uint32_t c = 0; c < out.size(); ++c) out[c] = staged->channelBytes(c);
        if (!gst_audio_converter_samples(impl_->converter, GST_AUDIO_CONVERTER_FLAG_NONE, in.data(), inFrames,
                                         out.data(), outFrames)) {
            output.setFrameLength(written);
            return fail("The audio converter failed");
        }
        if (outFrames == 0) continue;
        staged->setFrameLength(AVAudioFrameCount(outFrames));
        // The whole conversion becomes the pending buffer, and takePending copies what fits. The
        // rest waits for the next call, or for this loop if space is left.
        impl_->pending = std::move(staged);
        impl_->pendingAt = 0;
        takePending();
    }
    output.setFrameLength(written);
    // Any frames written take precedence, so the block's NoDataNow or EndOfStream is reported only
    // on a call that wrote nothing.
    return written > 0 ? AVAudioConverterOutputStatus::HaveData : endStatus;
}

}  // namespace platform
