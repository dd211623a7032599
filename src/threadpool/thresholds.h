// Parallel thresholds: element counts at or above which a computation of a cost class runs on the
// pool. Process-wide atomics, read once per call.
#pragma once

#include <cstdint>

namespace brontel::pool {

struct Thresholds {
    int64_t cheap;      // memory-bound (addition), default 262144
    int64_t medium;     // square root, default 49152
    int64_t expensive;  // compute-bound (sin, exp, log), default 32768
};

Thresholds thresholds();

}  // namespace brontel::pool
