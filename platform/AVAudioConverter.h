// AVAudioConverter: converts PCM buffers from one format to another
// (sample rate, channel count, sample type, interleaving) with GStreamer's
// audio converter. It keeps the resampler's history between calls, so a
// stream converted buffer by buffer has no seams.
//
// Not thread-safe: one converter serves one stream, from one thread at a
// time.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/AVAudioFormat.h"
#include "platform/AVAudioPCMBuffer.h"
#include "platform/MediaTypes.h"

namespace platform {

enum class AVAudioConverterInputStatus { HaveData = 0, NoDataNow = 1, EndOfStream = 2 };
enum class AVAudioConverterOutputStatus { HaveData = 0, InputRanDry = 1, EndOfStream = 2, Error = 3 };

// Asked for input: the number of frames wanted; sets the status and
// returns a buffer in the converter's input format when it has data.
using AVAudioConverterInputBlock =
    std::function<std::shared_ptr<AVAudioPCMBuffer>(AVAudioPacketCount, AVAudioConverterInputStatus*)>;

class AVAudioConverter {
public:
    // Null when either format is missing or the two cannot be converted.
    static std::shared_ptr<AVAudioConverter> initFromFormat(std::shared_ptr<const AVAudioFormat> from,
                                                            std::shared_ptr<const AVAudioFormat> to);
    ~AVAudioConverter();
    AVAudioConverter(const AVAudioConverter&) = delete;
    AVAudioConverter& operator=(const AVAudioConverter&) = delete;

    const std::shared_ptr<const AVAudioFormat>& inputFormat() const { return from_; }
    const std::shared_ptr<const AVAudioFormat>& outputFormat() const { return to_; }

    // Fills output (of the output format) from the start: asks the block
    // for input until the output is full, the block has no data now, or
    // the input ends. Output of one input buffer that does not fit is kept
    // for the next call. HaveData when frames were written; InputRanDry or
    // EndOfStream when none were and the block said so; Error (with error
    // set) for a buffer of the wrong format.
    AVAudioConverterOutputStatus convertToBuffer(AVAudioPCMBuffer& output, NSError* error,
                                                 const AVAudioConverterInputBlock& inputBlock);
    // Forgets the resampler's history and any kept output.
    void reset();

    struct Impl;
    explicit AVAudioConverter(std::unique_ptr<Impl> impl, std::shared_ptr<const AVAudioFormat> from,
                              std::shared_ptr<const AVAudioFormat> to);

private:
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<const AVAudioFormat> from_;
    std::shared_ptr<const AVAudioFormat> to_;
};

}  // namespace platform
