#include "core/stop/stop.h"

#include <time.h>

namespace brontel::pool::detail {

bool poll(StopState& s) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    const int64_t now = int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    if (now < s.next_poll_ns) return false;
    // The first question of a call only starts the clock: a signal that comes during a call
    // shorter than the interval is handled by the interpreter once it returns.
    const bool first = s.next_poll_ns == 0;
    s.next_poll_ns = now + kPollIntervalNs;
    if (first) return false;
    const HandlerCheck check = g_handler_check.load(std::memory_order_relaxed);
    if (!check || !check()) return false;
    s.raised.store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace brontel::pool::detail
