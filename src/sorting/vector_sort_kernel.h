// The body of the vectorised sort of signed 64-bit integers (vector_sort.h), written once over a
// vector traits type and compiled per instruction set by vector_sort_avx512.cpp and
// vector_sort_avx2.cpp, each under its own target pragma. Equal integers are identical, so the
// unstable order of a quicksort gives the one sorted result.
//
// A range is partitioned around the median of a sample by moving it between the data and the
// scratch buffer: the elements below the pivot are packed to the front of the other buffer, the
// others to its back. A range whose pivot is its smallest element sends everything to the back;
// it is then split into the pivot's equals (finished) and the rest. Ranges of at most kLeaf
// elements are sorted in registers by a bitonic network and written to the result buffer, and a
// range that takes too many partition levels is heap-sorted, so the time stays O(n log n).
//
// Only this file's own code runs inside the target pragma (no standard library templates), so no
// function compiled for a wider instruction set can be shared with the rest of the module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brontel::sorting::vsort {
namespace {

#define BR_VS_INLINE inline __attribute__((always_inline))

// One compare-exchange step of the bitonic network over R registers (N = R*W elements; element i
// is lane i % W of register i / W): element i takes the smaller of itself and element i ^ J when
// bits J and K of i are equal, the larger otherwise.
template <class V, int R, int K, int J>
BR_VS_INLINE void network_step(typename V::reg* x) {
    constexpr int W = V::W;
    if constexpr (J >= W) {
        constexpr int d = J / W;
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r) {
            if (r & d) continue;
            const auto lo = V::min(x[r], x[r | d]);
            const auto hi = V::max(x[r], x[r | d]);
            const bool k_set = K < W ? false : (r & (K / W)) != 0;
            x[r] = k_set ? hi : lo;
            x[r | d] = k_set ? lo : hi;
        }
    } else {
#pragma GCC unroll 16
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

// Sorts src[0 .. n) (n <= R*W) into dst[0 .. n); src may be dst.
template <class V, int R>
void leaf_sort(const int64_t* src, int64_t* dst, size_t n) {
    constexpr int W = V::W;
    typename V::reg x[R];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
        const long left = (long)n - (long)r * W;
        x[r] = V::load_partial(src + (left > 0 ? r * W : 0), left <= 0 ? 0 : left >= W ? W : (int)left);
    }
    network_sort<V, R, 2>(x);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
        const long left = (long)n - (long)r * W;
        if (left <= 0) break;
        V::store_partial(dst + r * W, left >= W ? W : (int)left, x[r]);
    }
}

template <class V>
inline constexpr size_t kLeaf = size_t(V::kLeafRegs) * V::W;

template <class V>
void leaf(const int64_t* src, int64_t* dst, size_t n) {
    constexpr int W = V::W;
    if (n <= 1) {
        if (n == 1) dst[0] = src[0];
    } else if (n <= size_t(W)) leaf_sort<V, 1>(src, dst, n);
    else if (n <= size_t(2 * W)) leaf_sort<V, 2>(src, dst, n);
    else if (n <= size_t(4 * W)) leaf_sort<V, 4>(src, dst, n);
    else if constexpr (V::kLeafRegs >= 8) {
        if (n <= size_t(8 * W)) leaf_sort<V, 8>(src, dst, n);
        else if constexpr (V::kLeafRegs >= 16) leaf_sort<V, 16>(src, dst, n);
    }
}

// Moves src[0 .. n) into dst: the elements below the pivot (at or below it with AtOrBelow) to the
// front, the others to the back. Returns the number at the front.
template <class V, bool AtOrBelow>
size_t partition(const int64_t* src, int64_t* dst, size_t n, int64_t pivot) {
    constexpr int W = V::W;
    const auto pv = V::set1(pivot);
    size_t l = 0, r = n, i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        const auto x0 = V::loadu(src + i), x1 = V::loadu(src + i + W);
        const auto m0 = AtOrBelow ? V::at_or_below(x0, pv) : V::below(x0, pv);
        const auto m1 = AtOrBelow ? V::at_or_below(x1, pv) : V::below(x1, pv);
        const int c0 = V::count(m0), c1 = V::count(m1);
        V::split_store(x0, m0, c0, dst + l, dst + r);
        l += c0;
        r -= W - c0;
        V::split_store(x1, m1, c1, dst + l, dst + r);
        l += c1;
        r -= W - c1;
    }
    for (; i < n; ++i) {
        const int64_t v = src[i];
        const bool front = AtOrBelow ? v <= pivot : v < pivot;
        if (front) dst[l++] = v;
        else dst[--r] = v;
    }
    return l;
}

inline void insertion(int64_t* v, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        const int64_t x = v[i];
        size_t j = i;
        for (; j > 0 && x < v[j - 1]; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

inline void sift_down(int64_t* v, size_t n, size_t i) {
    const int64_t x = v[i];
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && v[c + 1] > v[c]) ++c;
        if (!(v[c] > x)) break;
        v[i] = v[c];
        i = c;
    }
    v[i] = x;
}

inline void heap_sort(int64_t* v, size_t n) {
    for (size_t i = n / 2; i-- > 0;) sift_down(v, n, i);
    for (size_t e = n; e > 1; --e) {
        const int64_t t = v[0];
        v[0] = v[e - 1];
        v[e - 1] = t;
        sift_down(v, e - 1, 0);
    }
}

inline void copy(const int64_t* src, int64_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

// The median of nine elements spread over the range.
inline int64_t pivot_of(const int64_t* v, size_t n) {
    int64_t s[9];
    const size_t step = n / 9;
    for (size_t i = 0; i < 9; ++i) s[i] = v[step * i + step / 2];
    insertion(s, 9);
    return s[4];
}

// Sorts the n elements at cur; the result goes to cur when cur_is_out, else to alt (the
// same places of the other buffer). `levels` partition levels are left before heap sort.
template <class V>
void sort_range(int64_t* cur, int64_t* alt, size_t n, bool cur_is_out, int levels) {
    while (n > kLeaf<V>) {
        if (levels-- == 0) {
            heap_sort(cur, n);
            if (!cur_is_out) copy(cur, alt, n);
            return;
        }
        const int64_t pivot = pivot_of(cur, n);
        const size_t c = partition<V, false>(cur, alt, n, pivot);
        if (c == 0) {
            // Nothing below the pivot: its equals come first and are finished.
            const size_t e = partition<V, true>(alt, cur, n, pivot);
            if (!cur_is_out) copy(cur, alt, e);
            cur += e;
            alt += e;
            n -= e;
            continue;
        }
        // Both parts now lie in alt; the smaller is sorted first, the larger in this loop.
        int64_t* const a = alt;
        int64_t* const b = cur;
        cur_is_out = !cur_is_out;
        if (c <= n - c) {
            sort_range<V>(a, b, c, cur_is_out, levels);
            cur = a + c;
            alt = b + c;
            n -= c;
        } else {
            sort_range<V>(a + c, b + c, n - c, cur_is_out, levels);
            cur = a;
            alt = b;
            n = c;
        }
    }
    leaf<V>(cur, cur_is_out ? cur : alt, n);
}

inline int level_budget(size_t n) {
    int levels = 8;
    for (size_t m = n; m > 1; m >>= 1) levels += 2;
    return levels;
}

template <class V>
void sort(int64_t* v, int64_t* scratch, size_t n) {
    sort_range<V>(v, scratch, n, true, level_budget(n));
}

template <class V>
void sort_to(int64_t* src, int64_t* dst, size_t n) {
    sort_range<V>(src, dst, n, false, level_budget(n));
}

#undef BR_VS_INLINE

}  // namespace
}  // namespace brontel::sorting::vsort
