// StreamBuffer: when playback of a network source should wait for data.
//
// GStreamer's own buffering levels describe single queues (the one before
// the decoder drains into the decoder's queues long before playback runs
// dry), so the renderer judges from what it can see instead: how far the
// download has reached in media time against the playback position, and
// whether the output is starving (playing, but no data reached it for a
// while).
//  - Data running out while playing (starving) starts a hold: a stall.
//  - A hold ends once the forward buffer holds `target` seconds (or the
//    rest of the item, or the whole download is in) — or, when not waiting
//    to minimise stalls, as soon as anything is ahead of playback.
//  - A download that stands still for a second with data ahead counts as
//    enough: the pipeline's queues hold all they can (a target beyond them,
//    up to Infinity, is never reached), or the network paused, and waiting
//    longer brings nothing more.
// Pure logic, fed by the renderer's poll.
#pragma once

#include <cmath>
#include <limits>

namespace platform::gst {

class StreamBuffer {
public:
    struct Sample {
        // Media time the download has reached; NaN when the byte rate is unknown.
        double downloaded = std::numeric_limits<double>::quiet_NaN();
        bool finished = false;                                       // the whole source has been downloaded
        double position = 0;                                         // playback position, seconds
        double duration = std::numeric_limits<double>::quiet_NaN();  // NaN for live streams
        bool playing = false;                                        // the output is running
        bool starving = false;                                       // running, but it got no data for a while
        double time = 0;                                             // when taken, seconds on a steady clock
    };

    StreamBuffer(double targetSeconds, bool waitsToMinimizeStalls);

    void setTarget(double seconds) { target_ = seconds; }
    void setWaits(bool waits) { waits_ = waits; }
    // After a seek the buffer ahead is unknown again.
    void restart();

    // Takes a sample; true when it stalled playback (a hold began while playing).
    bool update(const Sample& sample);

    bool holding() const { return holding_; }
    bool likelyToKeepUp() const { return likely_; }
    bool empty() const { return empty_; }
    bool full() const { return full_; }

private:
    double target_;
    bool waits_;
    bool holding_;
    bool likely_ = false;
    bool empty_ = true;
    bool full_ = false;
    double lastDownloaded_ = std::numeric_limits<double>::quiet_NaN();
    double advancedAt_ = 0;  // when the download last moved on
};

}  // namespace platform::gst
