// The one stable sort of the system: items in ascending order of an unsigned 64-bit key, items
// of equal keys in their input order. A key function is a struct with
//     uint64_t operator()(const T& item) const;
// (order.h holds the keys of the orders). A stable sort by a key has exactly one result, so the
// three roads below (insertion, merging, radix passes) and the pooled radix sort (radix_pool.h)
// all give the same items in the same places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace brontel::sorting {

inline constexpr int kDigitBits = 8;
inline constexpr size_t kRadix = size_t{1} << kDigitBits;
inline constexpr int kDigits = 64 / kDigitBits;

// Up to this many items, straight insertion; below kRadixMin, merging; from it on, radix passes.
inline constexpr size_t kInsertionMax = 20;
inline constexpr size_t kRadixMin = 512;

inline size_t digit_of(uint64_t key, int d) { return static_cast<size_t>(key >> (d * kDigitBits)) & (kRadix - 1); }

template <class T, class K>
void insertion_sort(T* v, size_t n, const K& key) {
    for (size_t i = 1; i < n; ++i) {
        const T x = v[i];
        const uint64_t kx = key(x);
        size_t j = i;
        for (; j > 0 && kx < key(v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

namespace detail {

// Merges the sorted runs a[0 .. na) and b[0 .. nb) into out; of equal keys, a's first.
template <class T, class K>
void merge_runs(const T* a, size_t na, const T* b, size_t nb, T* out, const K& key) {
    size_t i = 0, j = 0, o = 0;
    while (i < na && j < nb) {
        if (key(b[j]) < key(a[i])) out[o++] = b[j++];
        else out[o++] = a[i++];
    }
    while (i < na) out[o++] = a[i++];
    while (j < nb) out[o++] = b[j++];
}

}  // namespace detail

// Runs of 16 by insertion, then merges of doubling runs between v and tmp (n items).
template <class T, class K>
void merge_sort(T* v, T* tmp, size_t n, const K& key) {
    constexpr size_t kRun = 16;
    for (size_t i = 0; i < n; i += kRun) insertion_sort(v + i, n - i < kRun ? n - i : kRun, key);
    T* src = v;
    T* dst = tmp;
    for (size_t w = kRun; w < n; w *= 2) {
        for (size_t i = 0; i < n; i += 2 * w) {
            const size_t na = n - i < w ? n - i : w;
            const size_t nb = n - i - na < w ? n - i - na : w;
            detail::merge_runs(src + i, na, src + i + na, nb, dst + i, key);
        }
        std::swap(src, dst);
    }
    if (src != v) std::memcpy(static_cast<void*>(v), src, n * sizeof(T));
}

// Least significant digit first; a digit that every key shares is skipped.
template <class T, class K>
void radix_sort(T* v, T* tmp, size_t n, const K& key) {
    static_assert(std::is_trivially_copyable_v<T>);
    size_t count[kDigits][kRadix] = {};
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = key(v[i]);
        for (int d = 0; d < kDigits; ++d) ++count[d][digit_of(k, d)];
    }
    const uint64_t k0 = key(v[0]);
    T* src = v;
    T* dst = tmp;
    for (int d = 0; d < kDigits; ++d) {
        size_t* c = count[d];
        if (c[digit_of(k0, d)] == n) continue;
        size_t sum = 0;
        for (size_t r = 0; r < kRadix; ++r) sum += std::exchange(c[r], sum);
        for (size_t i = 0; i < n; ++i) {
            const T x = src[i];
            dst[c[digit_of(key(x), d)]++] = x;
        }
        std::swap(src, dst);
    }
    if (src != v) std::memcpy(static_cast<void*>(v), src, n * sizeof(T));
}

// Sorts v[0 .. n) stably by key on the calling thread. `tmp` holds n items of scratch; it is not
// read for n <= kInsertionMax and may then be null.
template <class T, class K>
void stable_sort(T* v, T* tmp, size_t n, const K& key) {
    if (n <= kInsertionMax) insertion_sort(v, n, key);
    else if (n < kRadixMin) merge_sort(v, tmp, n, key);
    else radix_sort(v, tmp, n, key);
}

}  // namespace brontel::sorting
