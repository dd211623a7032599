// The body of the vectorised sorts (vector_sort.h), of signed 64-bit integers and of doubles
// without NaN held as their bits, written once over a vector traits type (its compares, min and
// max decide which) and compiled per instruction set by vector_sort_avx512.cpp and
// vector_sort_avx2.cpp, each under its own target pragma. Equal integers are identical, and so
// are equal doubles but zeros, so the unstable order of a quicksort gives the one sorted result
// but for the signs of zeros: the min and the max of -0.0 and +0.0 may be the same one of them,
// so one zero can be written twice and the other lost (a caller of sort_numbers that keeps signs
// writes its run of zeros again).
//
// The elements are read and written as word64 (or by vector loads and stores), never as
// int64_t, so the storage sorted may be that of doubles.
//
// A range is split in place around the median of a sample: the elements below the pivot to its
// front, the others to its back. A range whose pivot is its smallest element keeps everything
// at the back; it is then split into the pivot's equals (finished) and the rest. Ranges of at
// most kLeaf elements are sorted in registers by a bitonic network, and a range that takes too
// many levels of splits is heap-sorted, so the time stays O(n log n). Partial vectors are read
// and written with lane masks, never past the range.
//
// Only this file's own code runs inside the target pragma (no standard library templates), so no
// function compiled for a wider instruction set can be shared with the rest of the module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sorting/stop_check.h"
#include "sorting/word64.h"

namespace brontel::sorting::vsort {
namespace {

#define BR_VS_INLINE inline __attribute__((always_inline))

inline constexpr int64_t kInfBits = 0x7FF0000000000000;

inline double as_double(int64_t b) { return __builtin_bit_cast(double, b); }

// One compare-exchange step of the bitonic network over R registers (N = R*W elements; element i
// is lane i % W of register i / W): element i takes the smaller of itself and element i ^ J when
// bits J and K of i are equal, the larger otherwise.
template <class V, int R, int K, int J>
BR_VS_INLINE void network_step(typename V::reg* x) {
    constexpr int W = V::W;
    if constexpr (J >= W) {
        constexpr int d = J / W;
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r) {
            if (r & d) continue;
            const auto lo = V::min(x[r], x[r | d]);
            const auto hi = V::max(x[r], x[r | d]);
            const bool k_set = K < W ? false : (r & (K / W)) != 0;
            x[r] = k_set ? hi : lo;
            x[r | d] = k_set ? lo : hi;
        }
    } else {
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r) {
            const auto p = V::template swap_xor<J>(x[r]);
            // Lanes that take the larger: bit J and bit K of the element differ.
            typename V::mask take_hi;
            if constexpr (K < W) take_hi = V::mask_xor(V::template lanes_with_bit<J>(), V::template lanes_with_bit<K>());
            else if ((r & (K / W)) != 0) take_hi = V::mask_not(V::template lanes_with_bit<J>());
            else take_hi = V::template lanes_with_bit<J>();
            x[r] = V::min_max(take_hi, x[r], p);
        }
    }
}

template <class V, int R, int K, int J>
BR_VS_INLINE void network_merge(typename V::reg* x) {
    network_step<V, R, K, J>(x);
    if constexpr (J > 1) network_merge<V, R, K, J / 2>(x);
}

template <class V, int R, int K>
BR_VS_INLINE void network_sort(typename V::reg* x) {
    network_merge<V, R, K, K / 2>(x);
    if constexpr (K < R * V::W) network_sort<V, R, K * 2>(x);
}

// A bitonic network in the form whose comparators all put the smaller element first: a merge
// of blocks of K elements compares element i with i ^ (K - 1) (the two halves, one reversed),
// then i with i ^ J for J = K/4 .. 1. The elements are laid out across the registers: element i
// is lane i / R of register i % R (R >= W), so a comparison within a lane pairs whole registers
// (a min and a max); one across lanes permutes the lanes. The sorted elements are then rows of
// W registers' lanes, which W x W transposes turn into vectors.
template <class V, int R, int J>
BR_VS_INLINE void across_half(typename V::reg* x) {
    if constexpr (J < R) {
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r) {
            if (r & J) continue;
            const auto a = x[r], b = x[r | J];
            x[r] = V::min(a, b);
            x[r | J] = V::max(a, b);
        }
    } else {
        const auto hi = V::template lanes_with_bit<J / R>();
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r) x[r] = V::min_max(hi, x[r], V::template swap_xor<J / R>(x[r]));
    }
    if constexpr (J > 1) across_half<V, R, J / 2>(x);
}

template <class V, int R, int K>
BR_VS_INLINE void across_sort(typename V::reg* x) {
    if constexpr (K <= R) {
#pragma GCC unroll 32
        for (int r = 0; r < R; ++r) {
            if (r & (K / 2)) continue;
            const int q = r ^ (K - 1);
            const auto a = x[r], b = x[q];
            x[r] = V::min(a, b);
            x[q] = V::max(a, b);
        }
    } else {
        // Partner of (register r, lane l): (R - 1 - r, l ^ (K/R - 1)); the one of lane bit
        // K/(2R) set takes the larger.
        const auto hi = V::template lanes_with_bit<K / (2 * R)>();
#pragma GCC unroll 32
        for (int r = 0; r < R / 2; ++r) {
            const auto a = x[r], b = x[R - 1 - r];
            x[r] = V::min_max(hi, a, V::template xor_lanes<K / R - 1>(b));
            x[R - 1 - r] = V::min_max(hi, b, V::template xor_lanes<K / R - 1>(a));
        }
    }
    if constexpr (K >= 4) across_half<V, R, K / 4>(x);
    if constexpr (K < R * V::W) across_sort<V, R, K * 2>(x);
}

// Transposes the W x W block of registers x[0 .. W) (register = row, lane = column) by swapping,
// for each lane bit b, the lanes with bit b set of row j with the lanes with bit b clear of row
// j + b.
template <class V, int B>
BR_VS_INLINE void transpose_block(typename V::reg* x) {
    constexpr int W = V::W;
    const auto m = V::template lanes_with_bit<B>();
#pragma GCC unroll 8
    for (int j = 0; j < W; ++j) {
        if (j & B) continue;
        const auto a = x[j], b = x[j + B];
        x[j] = V::template blend_swapped<B>(a, m, b);
        x[j + B] = V::template blend_swapped<B>(b, V::mask_not(m), a);
    }
    if constexpr (B > 1) transpose_block<V, B / 2>(x);
}

// Loads src[0 .. n) (n <= R*W) into R registers, W to a register; lanes past n get what
// load_partial gives for them.
template <class V, int R>
inline void load_rows(const word64* src, size_t n, typename V::reg* x) {
    constexpr int W = V::W;
#pragma GCC unroll 32
    for (int r = 0; r < R; ++r) {
        const long left = (long)n - (long)r * W;
        x[r] = V::load_partial(src + (left > 0 ? r * W : 0), left <= 0 ? 0 : left >= W ? W : (int)left);
    }
}

// Sorts src[0 .. n) (n <= R*W, R >= W) into dst[0 .. n); src may be dst.
template <class V, int R>
void leaf_sort_across(const word64* src, word64* dst, size_t n) {
    constexpr int W = V::W;
    typename V::reg x[R];
    load_rows<V, R>(src, n, x);
    across_sort<V, R, 2>(x);
#pragma GCC unroll 4
    for (int g = 0; g < R / W; ++g) transpose_block<V, W / 2>(x + g * W);
    // Register g*W + l now holds the sorted elements l*R + g*W .. l*R + g*W + W - 1.
#pragma GCC unroll 32
    for (int l = 0; l < W; ++l)
#pragma GCC unroll 4
        for (int g = 0; g < R / W; ++g) {
            const long left = (long)n - (long)(l * R + g * W);
            if (left > 0) V::store_partial(dst + l * R + g * W, left >= W ? W : (int)left, x[g * W + l]);
        }
}

// Sorts src[0 .. n) (n <= R*W) into dst[0 .. n); src may be dst.
template <class V, int R>
void leaf_sort(const word64* src, word64* dst, size_t n) {
    constexpr int W = V::W;
    typename V::reg x[R];
    load_rows<V, R>(src, n, x);
    network_sort<V, R, 2>(x);
#pragma GCC unroll 32
    for (int r = 0; r < R; ++r) {
        const long left = (long)n - (long)r * W;
        if (left <= 0) break;
        V::store_partial(dst + r * W, left >= W ? W : (int)left, x[r]);
    }
}

template <class V>
inline constexpr size_t kLeaf = size_t(V::kLeafRegs) * V::W;

template <class V>
void leaf(const word64* src, word64* dst, size_t n) {
    constexpr int W = V::W;
    if (n <= 1) {
        if (n == 1) dst[0] = src[0];
    } else if (n <= size_t(W)) leaf_sort<V, 1>(src, dst, n);
    else if (n <= size_t(2 * W)) leaf_sort<V, 2>(src, dst, n);
    else if (n <= size_t(4 * W)) leaf_sort<V, 4>(src, dst, n);
    else if constexpr (V::kLeafRegs >= 8) {
        if (n <= size_t(8 * W)) leaf_sort_across<V, 8>(src, dst, n);
        else if constexpr (V::kLeafRegs >= 16) {
            if (n <= size_t(16 * W) || V::kLeafRegs == 16) leaf_sort_across<V, 16>(src, dst, n);
            else if constexpr (V::kLeafRegs >= 32) leaf_sort_across<V, 32>(src, dst, n);
        }
    }
}

// Rearranges a[0 .. n) (n >= 2UW) in place: the elements below the pivot (at or below it with
// AtOrBelow) to the front, the others to the back. Returns the number at the front.
//
// The first and the last U vectors are held in registers, which frees room at both ends.
// Further vectors are read from the end with less room left and their two parts are stored at
// the front's and the back's write positions. The few elements left in the middle go one by one,
// the held vectors last.
template <class V, bool AtOrBelow, size_t U>
size_t split_by_blocks(word64* a, size_t n, int64_t pivot) {
    constexpr size_t W = V::W, B = U * W;  // B elements per read
    using reg = typename V::reg;
    const reg pv = V::set1(pivot);
    reg held[2 * U];
#pragma GCC unroll 8
    for (size_t u = 0; u < U; ++u) {
        held[u] = V::loadu(a + u * W);
        held[U + u] = V::loadu(a + n - B + u * W);
    }
    size_t lr = B, rr = n - B;  // unread: [lr, rr)
    size_t lw = 0, rw = n;      // finished: [0, lw) and [rw, n)
    // Stores the parts of x at lw and before rw: whole vectors (filling the room beyond with
    // copies) in the main loop, else only the parts' own lanes.
    auto put = [&](reg x, bool whole) __attribute__((always_inline)) {
        const auto m = AtOrBelow ? V::at_or_below(x, pv) : V::below(x, pv);
        const int c = V::count(m);
        if (whole) V::split_store_whole(x, m, a + lw, a + rw);
        else V::split_store(x, m, c, a + lw, a + rw);
        lw += c;
        rw -= W - c;
    };
    // Blocks of U vectors are read one block ahead of storing, so that a read does not wait for
    // the counts of the block stored before it. Room at the two ends together: 3B before each
    // read (the held vectors and the block waiting). The end with less has at most 1.5B, so after
    // the read each end has at least B: a vector of room at both ends for each of the waiting
    // block's whole-vector stores, which so never reach an unread element.
    reg p[U];
    bool waiting = false;
    if (rr - lr >= B) {
#pragma GCC unroll 8
        for (size_t u = 0; u < U; ++u) p[u] = V::loadu(a + lr + u * W);
        lr += B;
        waiting = true;
    }
    while (rr - lr >= B) {
        const bool from_front = lr - lw <= rw - rr;  // as good as random: no branch
        const size_t at = from_front ? lr : rr - B;
        lr += from_front ? B : 0;
        rr -= from_front ? 0 : B;
        reg q[U];
#pragma GCC unroll 8
        for (size_t u = 0; u < U; ++u) q[u] = V::loadu(a + at + u * W);
#pragma GCC unroll 8
        for (size_t u = 0; u < U; ++u) {
            put(p[u], true);
            p[u] = q[u];
        }
    }
    // Fewer than B unread: they are taken out, and everything left goes into the one gap
    // [lw, rw), exactly.
    int64_t rest[B];
    const size_t k = rr - lr;
    for (size_t i = 0; i < k; ++i) rest[i] = a[lr + i];
    if (waiting)
#pragma GCC unroll 8
        for (size_t u = 0; u < U; ++u) put(p[u], false);
    for (size_t i = 0; i < k; ++i) {
        // Written at both ends; only the end it belongs to moves on.
        const int64_t v = rest[i];
        const bool front = AtOrBelow ? !V::less(pivot, v) : V::less(v, pivot);
        a[lw] = v;
        a[rw - 1] = v;
        lw += front;
        rw -= !front;
    }
#pragma GCC unroll 8
    for (size_t u = 0; u < 2 * U; ++u) put(held[u], false);
    return lw;
}

template <class V>
void sift_down(word64* v, size_t n, size_t i) {
    const int64_t x = v[i];
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && V::less(v[c], v[c + 1])) ++c;
        if (!V::less(x, v[c])) break;
        v[i] = v[c];
        i = c;
    }
    v[i] = x;
}

template <class V>
void heap_sort(word64* v, size_t n) {
    for (size_t i = n / 2; i-- > 0;) sift_down<V>(v, n, i);
    for (size_t e = n; e > 1; --e) {
        const int64_t t = v[0];
        v[0] = v[e - 1];
        v[e - 1] = t;
        sift_down<V>(v, e - 1, 0);
    }
}

template <class V>
int64_t median3(int64_t a, int64_t b, int64_t c) {
    const bool ab = V::less(a, b);
    const int64_t lo = ab ? a : b, hi = ab ? b : a;
    const int64_t m = V::less(hi, c) ? hi : c;
    return V::less(lo, m) ? m : lo;
}

// The median of three medians of three, of nine elements spread over the range; no branches.
template <class V>
int64_t pivot_of(const word64* v, size_t n) {
    const size_t step = n / 9;
    const word64* s = v + step / 2;
    return median3<V>(median3<V>(s[0], s[step], s[2 * step]), median3<V>(s[3 * step], s[4 * step], s[5 * step]),
                      median3<V>(s[6 * step], s[7 * step], s[8 * step]));
}

// Long ranges are read by larger blocks; short ones by pairs, which leave fewer elements to
// move one by one at the end.
template <class V, bool AtOrBelow>
size_t split_around_pivot(word64* a, size_t n, int64_t pivot) {
    if (n >= V::kLongRange) return split_by_blocks<V, AtOrBelow, V::kUnroll>(a, n, pivot);
    return split_by_blocks<V, AtOrBelow, 2>(a, n, pivot);
}

// Above this many elements the pivot is the median of a sample of 64 (32 for AVX2) spread over
// the range, sorted as one leaf: halves closer to even save more than the sample costs.
inline constexpr size_t kSampledPivotMin = 8192;

template <class V>
int64_t sampled_pivot(const word64* v, size_t n) {
    constexpr size_t S = kLeaf<V> < 64 ? kLeaf<V> : 64;
    int64_t s[S];
    const size_t step = n / S;
    for (size_t i = 0; i < S; ++i) s[i] = v[step * i + step / 2];
    leaf<V>(s, s, S);
    return s[S / 2];
}

// Sorts a[0 .. n) in place; `levels` levels of splits are left before heap sort. A range of
// kStopCheckMin elements or more asks `stop` (when given) before it is split; false when it said stop.
template <class V>
bool sort_range(word64* a, size_t n, int levels, const StopCheck* stop) {
    while (n > kLeaf<V>) {
        if (stop && n >= kStopCheckMin && stop->stop(stop->ctx)) return false;
        if (levels-- == 0) {
            heap_sort<V>(a, n);
            return true;
        }
        const int64_t pivot = n >= kSampledPivotMin ? sampled_pivot<V>(a, n) : pivot_of<V>(a, n);
        const size_t c = split_around_pivot<V, false>(a, n, pivot);
        if (c == 0) {
            // Nothing below the pivot: its equals come first and are finished.
            const size_t e = split_around_pivot<V, true>(a, n, pivot);
            a += e;
            n -= e;
            continue;
        }
        // The smaller part is sorted first, the larger in this loop.
        if (c <= n - c) {
            if (!sort_range<V>(a, c, levels, stop)) return false;
            a += c;
            n -= c;
        } else {
            if (!sort_range<V>(a + c, n - c, levels, stop)) return false;
            n = c;
        }
    }
    leaf<V>(a, a, n);
    return true;
}

inline int level_budget(size_t n) {
    int levels = 8;
    for (size_t m = n; m > 1; m >>= 1) levels += 2;
    return levels;
}

template <class V>
bool sort(word64* v, size_t n, const StopCheck* stop = nullptr) {
    return sort_range<V>(v, n, level_budget(n), stop);
}

#undef BR_VS_INLINE

}  // namespace
}  // namespace brontel::sorting::vsort
