// Running scans along the lanes of a plan: out[j] = step(out[j - 1], in[j]) along each lane, from
// the rule's start value. A scan rule is a small struct:
//     static constexpr double start = ...;
//     double step(double acc, double x) const;
// The result of a lane is the running value itself, so `in` and `out` may be the same storage
// (the scan then runs in place). A block is the len * inner elements of one o; a block is always
// scanned whole by one thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "threadpool/pool.h"

namespace brontel::stats {

struct RunningSum {
    static constexpr double start = 0.0;
    double step(double acc, double x) const { return acc + x; }
};
struct RunningProduct {
    static constexpr double start = 1.0;
    double step(double acc, double x) const { return acc * x; }
};
// A NaN element leaves the running sum as it is; only elements are tested, so a sum that has
// become NaN (from +inf and -inf) stays NaN.
struct RunningNanSum {
    static constexpr double start = 0.0;
    double step(double acc, double x) const { return x != x ? acc : acc + x; }
};
// The same for products: only NaN elements are stepped over; a product that has become NaN
// (from 0 and an infinity) stays NaN.
struct RunningNanProduct {
    static constexpr double start = 1.0;
    double step(double acc, double x) const { return x != x ? acc : acc * x; }
};

struct ScanBlocks {
    const double* in;
    double* out;
    int64_t outer, len, inner;
};

namespace detail {

// Blocks [lo, hi). With inner > 1 the lanes of a block advance row by row (the loop over k
// vectorises); contiguous lanes (inner == 1) of several blocks advance together, so that their
// independent chains of additions overlap.
template <class R>
void scan_blocks(const R& r, const ScanBlocks& s, int64_t lo, int64_t hi) {
    const int64_t len = s.len, inner = s.inner, block = len * inner;
    if (block == 0) return;
    if (inner == 1) {
        constexpr int64_t kChains = 4;
        int64_t o = lo;
        for (; o + kChains <= hi; o += kChains) {
            const double* in = s.in + o * block;
            double* out = s.out + o * block;
            double acc[kChains];
            for (int64_t b = 0; b < kChains; ++b) acc[b] = R::start;
            for (int64_t j = 0; j < len; ++j)
                for (int64_t b = 0; b < kChains; ++b) out[b * block + j] = acc[b] = r.step(acc[b], in[b * block + j]);
        }
        for (; o < hi; ++o) {
            const double* in = s.in + o * block;
            double* out = s.out + o * block;
            double acc = R::start;
            for (int64_t j = 0; j < len; ++j) out[j] = acc = r.step(acc, in[j]);
        }
        return;
    }
    for (int64_t o = lo; o < hi; ++o) {
        const double* in = s.in + o * block;
        double* out = s.out + o * block;
        for (int64_t k = 0; k < inner; ++k) out[k] = r.step(R::start, in[k]);
        for (int64_t j = 1; j < len; ++j) {
            const double* prev = out + (j - 1) * inner;
            const double* src = in + j * inner;
            double* dst = out + j * inner;
            for (int64_t k = 0; k < inner; ++k) dst[k] = r.step(prev[k], src[k]);
        }
    }
}

}  // namespace detail

// Every block on the calling thread.
template <class R>
void scan_serial(const R& r, const ScanBlocks& s) {
    detail::scan_blocks(r, s, 0, s.outer);
}

// From two blocks on, the blocks go to the runtime's default pool (never the worker pool),
// whatever their size; one block stays on the calling thread.
template <class R>
Status scan_on_default_pool(const R& r, const ScanBlocks& s) {
    if (s.outer < 2) {
        scan_serial(r, s);
        return {};
    }
    const int64_t block = std::max<int64_t>(s.len * s.inner, 1);
    const int64_t grain = std::max<int64_t>(1, 16384 / block);
    return pool::default_parallel_for(s.outer, grain, [&](int64_t lo, int64_t hi) { detail::scan_blocks(r, s, lo, hi); });
}

}  // namespace brontel::stats
