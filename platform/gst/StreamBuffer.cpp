#include "platform/gst/StreamBuffer.h"

#include <algorithm>

namespace platform::gst {

namespace {
// Less than this much ahead counts as nothing.
constexpr double kEmptySeconds = 0.05;
}  // namespace

StreamBuffer::StreamBuffer(double targetSeconds, bool waitsToMinimizeStalls)
    : target_(targetSeconds), waits_(waitsToMinimizeStalls), holding_(waitsToMinimizeStalls) {}

void StreamBuffer::restart() {
    holding_ = waits_;
    likely_ = false;
    empty_ = true;
}

bool StreamBuffer::update(const Sample& sample) {
    bool known = !std::isnan(sample.downloaded);
    double ahead = known ? sample.downloaded - sample.position : 0;
    double needed = target_;
    if (!std::isnan(sample.duration)) needed = std::min(needed, std::max(sample.duration - sample.position, 0.0));

    full_ = sample.finished;
    likely_ = sample.finished || (known ? ahead >= needed : !sample.starving);
    empty_ = !sample.finished && (known ? ahead < kEmptySeconds : sample.starving);

    if (!holding_) {
        if (sample.starving && !sample.finished) {
            holding_ = true;
            return sample.playing;
        }
        return false;
    }
    bool enough = waits_ ? likely_ : (sample.finished || (known ? ahead >= kEmptySeconds : !sample.starving));
    if (enough) holding_ = false;
    return false;
}

}  // namespace platform::gst
