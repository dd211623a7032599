// The one stable sort of the system: items in ascending order of an unsigned 64-bit key, items
// of equal keys in their input order. A key function is a struct with
//     uint64_t operator()(const T& item) const;
// (order.h holds the keys of the orders). A stable sort by a key has exactly one result, so the
// three roads below (insertion, merging, radix passes) and the pooled radix sort (radix_pool.h)
// all give the same items in the same places. Orders that no key expresses (slices compared
// element by element) use the insertion and merging roads with a comparison.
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

// The comparison forms: `less(a, b)` a strict weak order (the key forms compare keys).
template <class T, class Less>
void insertion_sort_by(T* v, size_t n, const Less& less) {
    for (size_t i = 1; i < n; ++i) {
        const T x = v[i];
        size_t j = i;
        for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

// Runs of 16 by insertion, then merges of doubling runs between v and tmp (n items); of equal
// items, the earlier run's first.
template <class T, class Less>
void merge_sort_by(T* v, T* tmp, size_t n, const Less& less) {
    constexpr size_t kRun = 16;
    for (size_t i = 0; i < n; i += kRun) insertion_sort_by(v + i, n - i < kRun ? n - i : kRun, less);
    T* src = v;
    T* dst = tmp;
    for (size_t w = kRun; w < n; w *= 2) {
        for (size_t i = 0; i < n; i += 2 * w) {
            const T* a = src + i;
            const size_t na = n - i < w ? n - i : w;
            const T* b = a + na;
            const size_t nb = n - i - na < w ? n - i - na : w;
            T* out = dst + i;
            size_t x = 0, y = 0;
            while (x < na && y < nb) *out++ = less(b[y], a[x]) ? b[y++] : a[x++];
            while (x < na) *out++ = a[x++];
            while (y < nb) *out++ = b[y++];
        }
        std::swap(src, dst);
    }
    if (src != v) std::memcpy(static_cast<void*>(v), src, n * sizeof(T));
}

template <class K>
struct KeyLess {
    const K& key;
    template <class T>
    bool operator()(const T& a, const T& b) const {
        return key(a) < key(b);
    }
};

template <class T, class K>
void insertion_sort(T* v, size_t n, const K& key) {
    insertion_sort_by(v, n, KeyLess<K>{key});
}

template <class T, class K>
void merge_sort(T* v, T* tmp, size_t n, const K& key) {
    merge_sort_by(v, tmp, n, KeyLess<K>{key});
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

// The same for an order given by comparison only.
template <class T, class Less>
void stable_sort_by(T* v, T* tmp, size_t n, const Less& less) {
    if (n <= kInsertionMax) insertion_sort_by(v, n, less);
    else merge_sort_by(v, tmp, n, less);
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
