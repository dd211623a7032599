// Parallel thresholds: element counts at or above which a computation of a cost class runs on the
// pool. Process-wide relaxed atomics, read once per call.
#pragma once

#include <cstdint>

namespace brontel::pool {

enum class Cost : int { cheap, medium, expensive };

// Values above INT64_MAX (no element count reaches them) read as INT64_MAX.
struct Thresholds {
    int64_t cheap;      // memory-bound (addition), default 262144
    int64_t medium;     // square root, default 49152
    int64_t expensive;  // compute-bound (sin, exp, log), default 32768
};

Thresholds thresholds();
int64_t threshold(Cost c);

// The threshold rule: n elements of class c run on the pool when n >= threshold (never n == 0).
inline bool use_pool(Cost c, int64_t n) { return n >= threshold(c); }

// The stored values as set by set_parallel_thresholds (each at least 1).
uint64_t stored_threshold(Cost c);
void store_threshold(Cost c, uint64_t v);

}  // namespace brontel::pool
