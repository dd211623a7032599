// Serial passes that turn round: the order of a contiguous element-wise pass on the calling thread.
#pragma once

#include <cstdint>

namespace brontel {

// A serial pass over operands and result that together outgrow the core's own cache goes the
// other way round from the pass before it on the same thread (backwards, in blocks each run
// forwards): the lines the last pass touched are the ones still cached, so the next one starts on
// them instead of evicting them just before it needs them. Each element's value does not depend
// on the order, so the direction shows in time only.
inline constexpr int64_t kTurnElements = 32768;
inline constexpr int64_t kTurnBlock = 4096;
inline thread_local bool t_last_backward = false;

// Whether this serial pass over n elements runs backwards; flips the thread's direction when it
// counts.
inline bool turned_pass(int64_t n) {
    if (n < kTurnElements) return false;
    t_last_backward = !t_last_backward;
    return t_last_backward;
}

// f(lo, hi) over [0, n), forwards or, when `backward`, in blocks from the end, each forwards.
// Always inlined, so a body compiled per vector level keeps its loop.
template <class F>
[[gnu::always_inline]] inline void turned_runs(int64_t n, bool backward, F&& f) {
    if (!backward) return f(0, n);
    for (int64_t hi = n; hi > 0; hi -= kTurnBlock) f(hi > kTurnBlock ? hi - kTurnBlock : 0, hi);
}

// f(lo, hi) over [0, n) in blocks, forwards or backwards.
template <class F>
void serial_runs(int64_t n, F&& f) {
    turned_runs(n, turned_pass(n), f);
}

}  // namespace brontel
