// The inner loops of partition and argpartition: one partitioning step of each selection, and the
// regrouping of partition around its selected value. One set per instruction set, each giving
// exactly the arrangement of the plain element-by-element loop; `partition_kernels()` picks the
// set of the vector level from a table of one per level, which keeps the others reachable for checks.
#pragma once

#include <cstdint>

#include "core/numerics/vector_level.h"

namespace brontel::sorting {

struct PartitionKernels {
    // One Hoare step of partition over w[lo .. hi] (hi - lo >= 5) around the pivot p = w[lo + 1],
    // which is not NaN: the upward scan from lo + 2 for an element >= p and the downward scan from
    // hi - 1 for one <= p, exchanged while the first lies below the second. Returns the split
    // point, in lo + 1 .. hi - 1. A long step may be stopped by a signal (core/stop/stop.h): it
    // then returns lo + 1, w in no particular order (and, for split_filling, partly unfilled).
    int64_t (*split)(double* w, int64_t lo, int64_t hi, double p);
    // The same step over a whole lane (lo = 0, hi = len - 1, len >= 6) whose w[2 .. hi - 1] is
    // not filled yet but for position `kept`: each stretch is copied from src just before it is
    // first looked at, so the lane is read once for both.
    int64_t (*split_filling)(double* w, int64_t hi, double p, const double* src, int64_t kept);
    // Whether w[0 .. len) is grouped around v already: the values below v, then those equal to
    // it, then the rest (greater values and NaN).
    bool (*grouped)(const double* w, int64_t len, double v);
    // src[0 .. len) regrouped stably into dst: below v, equal to v, the rest.
    void (*regroup)(const double* src, double* dst, int64_t len, double v);
    // One Lomuto step of argpartition over the pairs (v[t], ix[t]) of a value and its lane
    // position (a whole number as a float), t = lo .. hi - 1, around p:
    // each pair whose value is below p (IEEE, false with NaN) is exchanged in turn with the pair
    // at s, and s, which starts at lo, moves up by one. Returns s; lowers *least to the least of
    // the values below p.
    int64_t (*lomuto)(double* v, double* ix, int64_t lo, int64_t hi, double p, double* least);
};

// The set of each level (AVX2 has none of its own: the plain one stands in), every one reachable
// for checks.
const PerLevel<PartitionKernels>& partition_kernel_levels();

// The set of the vector level in force.
inline const PartitionKernels& partition_kernels() { return partition_kernel_levels().pick(); }

}  // namespace brontel::sorting
