// Timers for bundles: setTimeout, setInterval, clearTimeout and
// clearInterval on foundation::Clock::current(), so a virtual clock drives
// them in tests. Callbacks run on the JavaScript thread with the extra
// arguments given; an interval keeps its cadence (each deadline is the
// previous one plus the interval, never earlier than now) and is at least
// one millisecond. Negative, missing or non-numeric delays count as 0. A
// callback that is not a function is a TypeError. Shutdown cancels every
// pending timer.
#pragma once

namespace host {

class JsRuntime;

void installTimers(JsRuntime& runtime);

}  // namespace host
