// partition and argpartition: each lane rearranged around its kth positions, on the calling
// thread. The two selections are their own algorithms (partition: median of three with bounded
// scans, then a regrouping around the selected value; argpartition: Lomuto steps with the middle
// pivot); with NaN or several kth positions their arrangements differ, and both are kept exactly.
#include <algorithm>
#include <cmath>

#include "sorting/float_order.h"
#include "sorting/lanes.h"
#include "sorting/scratch.h"
#include "sorting/sorting.h"

namespace brontel::sorting {
namespace {

// Rearranges w[0 .. len) (len >= 1) and returns the value selected for position k. Every
// comparison is IEEE: false when an operand is NaN.
double select_kth_value(double* w, int64_t len, int64_t k) {
    if (len == 1) return w[0];
    int64_t lo = 0, hi = len - 1;
    for (;;) {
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
        if (w[lo] > w[mid]) std::swap(w[lo], w[mid]);
        if (w[lo] > w[hi]) std::swap(w[lo], w[hi]);
        if (w[mid] > w[hi]) std::swap(w[mid], w[hi]);
        std::swap(w[mid], w[lo + 1]);
        const double p = w[lo + 1];
        int64_t i = lo + 1, j = hi, z = lo + 1;
        // A NaN pivot stops neither scan: they would run the range through and swap nothing, so
        // the split is lo + 1 at once (a lane of NaN would otherwise cost a scan per two places).
        while (p == p) {
            do ++i;
            while (i < hi && !(w[i] >= p));
            for (z = j - 1; z > lo + 1 && !(w[z] <= p); --z) {
            }
            if (i >= z) break;
            std::swap(w[i], w[z]);
            j = z;
        }
        // The split point z lies in lo + 1 .. hi - 1, so the range shrinks.
        if (k <= z) hi = z;
        else lo = z + 1;
        if (lo == hi) return w[lo];
    }
}

// One kth visit after another; after each, the lane regrouped stably into the values below the
// selected one, those equal to it, and the rest (greater values and NaN).
void partition_lane(double* w, double* spare, int64_t len, const std::vector<int64_t>& kth) {
    for (int64_t k : kth) {
        const double v = select_kth_value(w, len, k);
        int64_t below = 0, equal = 0;
        for (int64_t j = 0; j < len; ++j) {
            below += w[j] < v;
            equal += w[j] == v;
        }
        int64_t lo = 0, mid = below, hi = below + equal;
        for (int64_t j = 0; j < len; ++j) {
            const double x = w[j];
            if (x < v) spare[lo++] = x;
            else if (x == v) spare[mid++] = x;
            else spare[hi++] = x;
        }
        std::copy(spare, spare + len, w);
    }
}

struct Pair {
    double value;
    uint64_t index;
};

// Lomuto steps with the middle element as pivot until position k holds its pair (len >= 2).
// A step whose pivot has no smaller value in the range moves nothing but the pivot; `floor`, a
// lower bound of the range's numbers (+inf when it has none), tells such a step in advance, so
// it costs O(1) instead of a scan: runs of equal values (or NaN) would otherwise make the
// selection quadratic. The arrangement is exactly that of the plain steps.
void select_kth_pair(Pair* P, int64_t len, int64_t k) {
    int64_t lo = 0, hi = len - 1;
    double floor = INFINITY;
    for (int64_t t = 0; t < len; ++t)
        if (P[t].value < floor) floor = P[t].value;
    // The steps are kept as they are, arrangement and all, while they do the work of an ordinary
    // selection. Some orders of values (an organ pipe: rising, then falling) make every middle
    // pivot an extreme one and the steps quadratic; once the scans have covered 16 times the lane
    // and more, far beyond what an ordinary lane needs, the range left is finished by a selection
    // of bounded cost under the NaN-last order.
    int64_t budget = len > (INT64_MAX - 1024) / 16 ? INT64_MAX : 16 * len + 1024;
    for (;;) {
        if (budget < 0) {
            std::nth_element(P + lo, P + k, P + hi + 1,
                             [](const Pair& a, const Pair& b) { return nan_last_less(a.value, b.value); });
            return;
        }
        const int64_t mid = lo + (hi - lo) / 2;
        std::swap(P[mid], P[hi]);
        const double p = P[hi].value;
        int64_t s = lo;
        double below = INFINITY;  // the least of the values moved before the pivot
        if (p > floor) {
            budget -= hi - lo;
            for (int64_t t = lo; t < hi; ++t)
                if (p > P[t].value) {
                    if (P[t].value < below) below = P[t].value;
                    std::swap(P[s++], P[t]);
                }
        }
        std::swap(P[s], P[hi]);
        // The range kept holds values below p (s > k), or values not below p and NaN (s < k).
        if (s > k) floor = below;
        else if (p > floor) floor = p;
        if (s == k) return;
        if (s < k) lo = s + 1;
        else hi = s - 1;
        if (lo >= hi) return;
    }
}

// The kth list normalised against a lane length: negative values counted from the end, every
// value checked in the order given, then sorted without repeats.
Result<std::vector<int64_t>> normalise_kth(std::vector<int64_t> kth, int64_t len) {
    for (int64_t& k : kth) {
        if (k < 0) k += len;
        if (k < 0 || k >= len) return value_error("kth out of bounds");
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

    const int64_t len = L.len, block = L.block();
    // The gathered lanes of a block, then one lane's spare room (values or pairs).
    BR_ASSIGN(auto buf, Scratch<double>::make((size_t)(block * len + 2 * len)));
    double* lanes = buf.get();
    double* spare = lanes + block * len;
    for (int64_t i = 0, n = L.blocks(); i < n; ++i) {
        const auto [m, count] = L.block_lanes(i);
        L.gather(m, count, lanes);
        for (int64_t b = 0; b < count; ++b) {
            double* w = lanes + b * len;
            if constexpr (Positions) {
                auto* P = reinterpret_cast<Pair*>(spare);
                for (int64_t j = 0; j < len; ++j) P[j] = {w[j], (uint64_t)j};
                if (len >= 2)
                    for (int64_t k : kth) select_kth_pair(P, len, k);
                for (int64_t j = 0; j < len; ++j) w[j] = (double)P[j].index;
            } else {
                partition_lane(w, spare, len, kth);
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
