/*
 * Turns each polled sample into the likely, empty and full flags and the hold state, judging only
 * from the download reach, the position, the duration and the starving signal.
 */
#include "platform/gst/StreamBuffer.h"

#include <algorithm>

namespace platform::gst {

namespace {
// Less than this much ahead counts as nothing.
constexpr double kEmptySeconds = 0.05;
// A download that has not moved on for this long stands still.
constexpr double kStandingSeconds = 1.0;
}  // namespace

StreamBuffer::StreamBuffer(double targetSeconds, bool waitsToMinimizeStalls)
    : target_(targetSeconds), waits_(waitsToMinimizeStalls), holding_(waitsToMinimizeStalls) {}

void StreamBuffer::restart() {
    holding_ = waits_;
    likely_ = false;
    empty_ = true;
    // NaN compares unequal to any reach, so the next known sample counts as movement and restarts
    // the standing clock.
    lastDownloaded_ = std::numeric_limits<double>::quiet_NaN();
}

bool StreamBuffer::update(const Sample& sample) {
    bool known = !std::isnan(sample.downloaded);
    double ahead = known ? sample.downloaded - sample.position : 0;
    double needed = target_;
    // Near the end the need shrinks: a target of 5 s with 2 s of a 100 s item left needs only 2 s.
    if (!std::isnan(sample.duration)) needed = std::min(needed, std::max(sample.duration - sample.position, 0.0));

    if (known && sample.downloaded != lastDownloaded_) {
        lastDownloaded_ = sample.downloaded;
        advancedAt_ = sample.time;
    }
    const bool standing = known && ahead >= kEmptySeconds && sample.time - advancedAt_ >= kStandingSeconds;

    full_ = sample.finished;
    likely_ = sample.finished || (known ? ahead >= needed || standing : !sample.starving);
    empty_ = !sample.finished && (known ? ahead < kEmptySeconds : sample.starving);

    // A hold starts only when playback starves before the download finished, and update reports a
    // stall only if the output was running at that moment.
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
