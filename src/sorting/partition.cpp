// partition and argpartition: each lane rearranged around its kth positions, on the calling
// thread. The two selections are their own algorithms (partition: median of three with Hoare
// steps, then a regrouping around the selected value; argpartition: Lomuto steps with the middle
// pivot); with NaN or several kth positions their arrangements differ, and both are kept exactly,
// but within the range a visit past its scan budget still has open (scan_budget).
// The partitioning steps themselves, and the regrouping, are the kernels of partition_kernels.
#include <algorithm>
#include <cmath>

#include "core/record/axis.h"
#include "sorting/float_order.h"
#include "sorting/sort_lanes.h"
#include "sorting/partition_kernels.h"
#include "sorting/scratch.h"
#include "sorting/sorting.h"
#include "core/stop/stop.h"

namespace brontel::sorting {
namespace {

// A signal may stop the call (core/stop/stop.h) between lanes, every this many elements, and
// between the steps of a selection over a range at least this long (a long Hoare step of partition
// also asks within itself); a stopped selection returns at once, its lane in any order, and the
// caller drops the result.
constexpr int64_t kStopSpan = int64_t(1) << 16;
// A lane at least this long is gathered, scattered and given its positions in pieces this long.
constexpr int64_t kLongLane = kStopSpan * 16;

// The scanning one kth visit may do (element visits, each step counting the span it scans)
// before a selection of bounded cost finishes it. Some lanes lead a selection into an extreme
// pivot at every step and make it quadratic: median of three by a lane built against it, the
// middle pivot by an organ pipe (rising, then falling); a million elements would take minutes,
// with the interpreter lock held. The bound is absolute as well as relative, so that no lane of
// up to 1448 elements, whose steps visit at most len^2 / 2 elements, ever reaches it.
int64_t scan_budget(int64_t len) {
    constexpr int64_t kLeast = int64_t(1) << 20, kLanes = 64;
    return len > INT64_MAX / kLanes ? INT64_MAX : std::max(kLeast, kLanes * len);
}

// Orders w[lo], w[mid], w[hi] and moves the middle one to lo + 1, the pivot of a step.
[[gnu::always_inline]] inline double pivot_of_three(double* w, int64_t lo, int64_t mid, int64_t hi) {
    if (w[lo] > w[mid]) std::swap(w[lo], w[mid]);
    if (w[lo] > w[hi]) std::swap(w[lo], w[hi]);
    if (w[mid] > w[hi]) std::swap(w[mid], w[hi]);
    std::swap(w[mid], w[lo + 1]);
    return w[lo + 1];
}

// Rearranges w[0 .. len) (len >= 1) and returns the value selected for position k. Every
// comparison is IEEE: false when an operand is NaN.
// With src, w is filled from src[0 .. len) on the way: the first partitioning step copies each
// stretch as it comes to it, so the lane is read once for both.
double select_kth_value(const PartitionKernels& K, double* w, int64_t len, int64_t k, const double* src) {
    if (src && len < 6) {
        std::copy(src, src + len, w);
        src = nullptr;
    }
    if (len == 1) return w[0];
    int64_t lo = 0, hi = len - 1;
    int64_t budget = scan_budget(len);
    if (src) {
        // The first step, as below, on a lane of six or more: lo = 0, so lo + 1 < mid < hi.
        const int64_t mid = hi / 2;
        w[0] = src[0];
        w[1] = src[1];
        w[mid] = src[mid];
        w[hi] = src[hi];
        const double p = pivot_of_three(w, lo, mid, hi);
        int64_t z = lo + 1;
        if (p == p) {
            z = K.split_filling(w, hi, p, src, mid);
            budget -= hi - lo;
            // A stopped step may have left part of w unfilled: nothing more is read from it.
            if (hi >= kStopSpan && pool::stop_requested()) return 0.0;
        } else {
            std::copy(src + 2, src + mid, w + 2);
            std::copy(src + mid + 1, src + hi, w + mid + 1);
        }
        if (k <= z) hi = z;
        else lo = z + 1;
        if (lo == hi) return w[lo];
    }
    for (;;) {
        if (hi - lo >= kStopSpan && pool::stop_requested()) return w[k];
        if (budget < 0) {
            // Only the range the steps still have open: every place outside it keeps what they
            // left there, as it would under their remaining steps. Without NaN the range holds
            // the values a full sort puts there, so position k gets the value it would.
            std::nth_element(w + lo, w + k, w + hi + 1, nan_last_less);
            return w[k];
        }
        if (hi - lo < 5) {
            for (int64_t m = lo + 1; m <= hi; ++m) {
                const double x = w[m];
                int64_t g = m;
                for (; g > lo && w[g - 1] > x; --g) w[g] = w[g - 1];
                w[g] = x;
            }
            return w[k];
        }
        const int64_t mid = lo + (hi - lo) / 2;
        const double p = pivot_of_three(w, lo, mid, hi);
        // A NaN pivot stops neither scan: they would run the range through and swap nothing, so
        // the split is lo + 1 at once (a lane of NaN would otherwise cost a scan per two places).
        int64_t z = lo + 1;
        if (p == p) {
            z = K.split(w, lo, hi, p);
            budget -= hi - lo;
        }
        // The split point z lies in lo + 1 .. hi - 1, so the range shrinks.
        if (k <= z) hi = z;
        else lo = z + 1;
        if (lo == hi) return w[lo];
    }
}

// The kth visits of one lane held in a, or to be read into a from src (contiguous) when src is
// given. Each visit selects in the buffer holding the lane and regroups it into the other one,
// unless it is grouped already; `spare` gets room for a lane the first time a regrouping needs it.
// Returns the buffer that holds the finished lane.
Result<double*> partition_lane(const PartitionKernels& K, const double* src, double* a, Scratch<double>& spare,
                               int64_t len, const std::vector<int64_t>& kth) {
    if (src && kth.empty()) std::copy(src, src + len, a);
    double* b = spare.get();
    for (int64_t k : kth) {
        const double v = select_kth_value(K, a, len, k, src);
        src = nullptr;
        if (len >= kStopSpan && pool::stop_requested()) return ErrorValue::stopped();
        if (K.grouped(a, len, v)) continue;
        if (!b) {
            BR_ASSIGN(spare, Scratch<double>::make((size_t)len));
            b = spare.get();
        }
        K.regroup(a, b, len, v);
        std::swap(a, b);
    }
    return a;
}

// The least number of v[0 .. n), +inf when there is none (NaN is passed over); four running
// minima, so that no step waits for the one before.
double least_number(const double* v, int64_t n) {
    double m[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
    int64_t t = 0;
    for (; t + 4 <= n; t += 4)
        for (int u = 0; u < 4; ++u) m[u] = v[t + u] < m[u] ? v[t + u] : m[u];
    for (; t < n; ++t) m[0] = v[t] < m[0] ? v[t] : m[0];
    return std::min({m[0], m[1], m[2], m[3]});
}

// Lomuto steps with the middle element as pivot until position k holds its pair, over the pairs
// (v[t], ix[t]) of a lane of len >= 2. Returns the range the steps still have open when the scan
// budget ran out first, else an empty one (lo > hi).
// A step whose pivot has no smaller value in the range moves nothing but the pivot; `floor`, a
// lower bound of the range's numbers (+inf when it has none), tells such a step in advance, so
// it costs O(1) instead of a scan: runs of equal values (or NaN) would otherwise make the
// selection quadratic. The arrangement is exactly that of the plain steps.
struct OpenRange {
    int64_t lo, hi;
};
OpenRange select_kth_pair(const PartitionKernels& K, double* v, double* ix, int64_t len, int64_t k) {
    constexpr OpenRange kDone{1, 0};
    int64_t lo = 0, hi = len - 1;
    double floor = least_number(v, len);
    int64_t budget = scan_budget(len);
    for (;;) {
        if (hi - lo >= kStopSpan && pool::stop_requested()) return kDone;
        if (budget < 0) return {lo, hi};
        const int64_t mid = lo + (hi - lo) / 2;
        std::swap(v[mid], v[hi]);
        std::swap(ix[mid], ix[hi]);
        const double p = v[hi];
        int64_t s = lo;
        double below = INFINITY;  // the least of the values moved before the pivot
        if (p > floor) {
            budget -= hi - lo;
            s = K.lomuto(v, ix, lo, hi, p, &below);
        }
        std::swap(v[s], v[hi]);
        std::swap(ix[s], ix[hi]);
        // The range kept holds values below p (s > k), or values not below p and NaN (s < k).
        if (s > k) floor = below;
        else if (p > floor) floor = p;
        if (s == k) return kDone;
        if (s < k) lo = s + 1;
        else hi = s - 1;
        if (lo >= hi) return kDone;
    }
}

// The kth visits of argpartition on one lane w, leaving its positions, as floats, in w. Values
// and positions move as pairs; they are kept in two arrays (v and ix, room for a lane each) so
// that a step compares values lying next to each other.
void argpartition_lane(const PartitionKernels& K, double* w, double* v, double* ix, int64_t len,
                       const std::vector<int64_t>& kth) {
    if (len < 2 || kth.empty()) {
        for (int64_t j = 0; j < len; ++j) w[j] = (double)j;
        return;
    }
    // In pieces, between which a signal may stop the call (a long lane's first touch of its
    // scratch is slow).
    for (int64_t j0 = 0; j0 < len; j0 += kLongLane) {
        if (j0 > 0 && pool::stop_requested()) return;
        const int64_t j1 = std::min(len, j0 + kLongLane);
        std::copy(w + j0, w + j1, v + j0);
        for (int64_t j = j0; j < j1; ++j) ix[j] = (double)j;
    }
    for (int64_t k : kth) {
        const auto [lo, hi] = select_kth_pair(K, v, ix, len, k);
        if (lo > hi) continue;
        // The bounded selection, as in partition over the open range only.
        std::nth_element(ix + lo, ix + k, ix + hi + 1,
                         [w](double x, double y) { return nan_last_less(w[(int64_t)x], w[(int64_t)y]); });
        for (int64_t j = lo; j <= hi; ++j) v[j] = w[(int64_t)ix[j]];
    }
    std::copy(ix, ix + len, w);
}

// The kth list normalised against a lane length: negative values counted from the end, every
// value checked in the order given, then sorted without repeats.
Result<std::vector<int64_t>> normalise_kth(std::vector<int64_t> kth, int64_t len) {
    for (int64_t& k : kth) {
        const uint64_t j = position_from_end(k, (uint64_t)len);
        if (j >= (uint64_t)len) return value_error("kth out of bounds");
        k = (int64_t)j;
    }
    std::sort(kth.begin(), kth.end());
    kth.erase(std::unique(kth.begin(), kth.end()), kth.end());
    return kth;
}

template <bool Positions>
Result<NdArray> partition_along_axis(const NdArray& a, std::vector<int64_t> kth, std::optional<int64_t> axis) {
    const Array& d = a.data;
    if (d.ndim() == 0) {
        BR_ASSIGN(Array copy, d.clone());
        return NdArray(std::move(copy));
    }
    const auto x = normalize_axis(axis.value_or(-1), d.ndim());
    if (!x) return value_error("Axis out of bounds");
    const AxisLanes L(d, *x);
    BR_ASSIGN(kth, normalise_kth(std::move(kth), L.len));
    BR_ASSIGN(Array out, Array::empty(d.shape()));
    if (d.size() == 0) return NdArray(std::move(out));

    const PartitionKernels& K = partition_kernels();
    const int64_t len = L.len, block = L.block();
    pool::StopScope scope;
    int64_t since_check = 0;
    auto stop_between_lanes = [&] {
        if ((since_check += len) < kStopSpan) return false;
        since_check = 0;
        return pool::stop_requested();
    };
    if constexpr (!Positions) {
        if (L.inner == 1) {
            // Each finished lane is a run of the result: the lane is read from the array into its
            // run (by the first selection, when its elements are contiguous) and worked on there,
            // with one scratch lane for the regroupings.
            Scratch<double> spare;
            const int64_t step = L.step();
            for (int64_t m = 0; m < L.outer; ++m) {
                if (stop_between_lanes()) return ErrorValue::stopped();
                double* run = out.base() + m * len;
                const double* s = L.start(m);
                if (step != 1)
                    for (int64_t j = 0; j < len; ++j) run[j] = s[j * step];
                BR_ASSIGN(const double* done, partition_lane(K, step == 1 ? s : nullptr, run, spare, len, kth));
                if (done != run) std::copy(done, done + len, run);
            }
            return NdArray(std::move(out));
        }
    }
    // The gathered lanes of a block, then for argpartition a lane's values and positions.
    BR_ASSIGN(auto buf, Scratch<double>::make((size_t)(block * len + (Positions ? 2 * len : 0))));
    double* lanes = buf.get();
    double* values = lanes + block * len;
    Scratch<double> spare_lane;
    for (int64_t i = 0, n = L.blocks(); i < n; ++i) {
        const auto [m, count] = L.block_lanes(i);
        if (count == 1 && len >= kLongLane) {
            // One long lane goes in and out in pieces, between which a signal may stop the call
            // (its first touch of fresh pages is slow).
            const double* s = L.start(m);
            const int64_t step = L.step();
            for (int64_t j0 = 0; j0 < len; j0 += kLongLane) {
                if (j0 > 0 && pool::stop_requested()) return ErrorValue::stopped();
                const int64_t j1 = std::min(len, j0 + kLongLane);
                if (step == 1) std::copy(s + j0, s + j1, lanes + j0);
                else
                    for (int64_t j = j0; j < j1; ++j) lanes[j] = s[j * step];
            }
            if (stop_between_lanes()) return ErrorValue::stopped();
            if constexpr (Positions) {
                argpartition_lane(K, lanes, values, values + len, len, kth);
            } else {
                BR_ASSIGN(const double* done, partition_lane(K, nullptr, lanes, spare_lane, len, kth));
                if (done != lanes) std::copy(done, done + len, lanes);
            }
            for (int64_t j0 = 0; j0 < len; j0 += kLongLane) {
                if (pool::stop_requested()) return ErrorValue::stopped();
                const int64_t j1 = std::min(len, j0 + kLongLane);
                L.scatter_range(m, j0, j1, out.base(), lanes);
            }
            continue;
        }
        L.gather(m, count, lanes);
        for (int64_t b = 0; b < count; ++b) {
            if (stop_between_lanes()) return ErrorValue::stopped();
            double* w = lanes + b * len;
            if constexpr (Positions) {
                argpartition_lane(K, w, values, values + len, len, kth);
                if (len >= kStopSpan && pool::stop_requested()) return ErrorValue::stopped();
            } else {
                BR_ASSIGN(const double* done, partition_lane(K, nullptr, w, spare_lane, len, kth));
                if (done != w) std::copy(done, done + len, w);
            }
        }
        L.scatter(m, count, out.base(), [&](int64_t b, int64_t j) { return lanes[b * len + j]; });
    }
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> partition(const NdArray& a, std::vector<int64_t> kth, std::optional<int64_t> axis) {
    return partition_along_axis<false>(a, std::move(kth), axis);
}

Result<NdArray> argpartition(const NdArray& a, std::vector<int64_t> kth, std::optional<int64_t> axis) {
    return partition_along_axis<true>(a, std::move(kth), axis);
}

}  // namespace brontel::sorting
