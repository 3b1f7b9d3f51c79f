// Media times: a rational value/timescale with validity flags, as the
// platform's CoreMedia time. seconds() is NaN for invalid and indefinite
// times and +/-infinity for the infinities.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

struct CMTime {
    enum Flags : uint32_t {
        Valid = 1,
        HasBeenRounded = 2,
        PositiveInfinity = 4,
        NegativeInfinity = 8,
        Indefinite = 16,
    };

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    static constexpr CMTime make(int64_t value, int32_t timescale) {
        return timescale > 0 ? CMTime{value, timescale, Valid, 0} : invalid();
    }
    // Rounds seconds to the nearest tick of the timescale; NaN gives an
    // invalid time, the infinities give infinite times.
    static CMTime makeWithSeconds(double seconds, int32_t preferredTimescale) {
        if (std::isnan(seconds) || preferredTimescale <= 0) return invalid();
        if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : negativeInfinity();
        double ticks = std::round(seconds * preferredTimescale);
        if (ticks >= 9.2e18 || ticks <= -9.2e18) return seconds > 0 ? positiveInfinity() : negativeInfinity();
        return CMTime{static_cast<int64_t>(ticks), preferredTimescale, Valid, 0};
    }
    static constexpr CMTime invalid() { return CMTime{}; }
    static constexpr CMTime zero() { return CMTime{0, 1, Valid, 0}; }
    static constexpr CMTime indefinite() { return CMTime{0, 0, Valid | Indefinite, 0}; }
    static constexpr CMTime positiveInfinity() { return CMTime{0, 0, Valid | PositiveInfinity, 0}; }
    static constexpr CMTime negativeInfinity() { return CMTime{0, 0, Valid | NegativeInfinity, 0}; }

    constexpr bool isValid() const { return flags & Valid; }
    constexpr bool isIndefinite() const { return isValid() && (flags & Indefinite); }
    constexpr bool isPositiveInfinity() const { return isValid() && (flags & PositiveInfinity); }
    constexpr bool isNegativeInfinity() const { return isValid() && (flags & NegativeInfinity); }
    // Valid and neither indefinite nor infinite.
    constexpr bool isNumeric() const {
        return isValid() && !(flags & (Indefinite | PositiveInfinity | NegativeInfinity));
    }

    double seconds() const {
        if (!isValid() || isIndefinite()) return std::numeric_limits<double>::quiet_NaN();
        if (isPositiveInfinity()) return std::numeric_limits<double>::infinity();
        if (isNegativeInfinity()) return -std::numeric_limits<double>::infinity();
        return double(value) / double(timescale);
    }

    // Numeric times compare by the instant they denote (1/2 == 500/1000);
    // non-numeric times are equal when their kinds are.
    friend bool operator==(const CMTime& a, const CMTime& b) {
        if (a.isNumeric() && b.isNumeric()) {
            return static_cast<__int128>(a.value) * b.timescale == static_cast<__int128>(b.value) * a.timescale;
        }
        if (a.isNumeric() != b.isNumeric()) return false;
        constexpr uint32_t kinds = Valid | Indefinite | PositiveInfinity | NegativeInfinity;
        return (a.flags & kinds) == (b.flags & kinds);
    }
};

struct CMTimeRange {
    CMTime start = CMTime::zero();
    CMTime duration = CMTime::zero();
    double startSeconds() const { return start.seconds(); }
    double durationSeconds() const { return duration.seconds(); }
    double endSeconds() const { return start.seconds() + duration.seconds(); }
    friend bool operator==(const CMTimeRange&, const CMTimeRange&) = default;
};

}  // namespace platform
