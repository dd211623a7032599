// The one stable sort of the system: items in ascending order of an unsigned 64-bit key, items
// of equal keys in their input order. A key function is a struct with
//     uint64_t operator()(const T& item) const;
// and, where comparing two items is cheaper than making their keys, also
//     bool less(const T& a, const T& b) const;   // exactly key(a) < key(b)
// (order.h holds the keys of the orders). A stable sort by a key has exactly one result, so the
// roads below (insertion, merging, dealing into buckets) and the pooled sort (radix_pool.h) all
// give the same items in the same places. Orders that no key expresses (slices compared element
// by element) use the insertion and merging roads with a comparison.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace brontel::sorting {

// An element's key beside its position, sorted by the key: the items of the stable sorts that
// give positions (argsort, lexsort, the unique family).
struct KeyIndex {
    uint64_t key;
    uint64_t index;
};
struct ByKey {
    uint64_t operator()(const KeyIndex& p) const { return p.key; }
};

// Up to this many items, straight insertion; below kRadixMin, merging; from it on, buckets.
inline constexpr size_t kInsertionMax = 20;
inline constexpr size_t kRadixMin = 512;

// The comparison forms: `less(a, b)` a strict weak order.
template <class T, class Less>
void insertion_sort_by(T* v, size_t n, const Less& less) {
    for (size_t i = 1; i < n; ++i) {
        const T x = v[i];
        size_t j = i;
        for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

// Never asks to stop.
struct NoStop {
    constexpr bool operator()() const { return false; }
};

// Runs of 16 by insertion, then merges of doubling runs between v and tmp (n items); of equal
// items, the earlier run's first. `stop()` is asked every 2^16 items or so (core/stop/stop.h);
// false when it said stop, v then in any order.
template <class T, class Less, class Stop = NoStop>
bool merge_sort_by(T* v, T* tmp, size_t n, const Less& less, const Stop& stop = {}) {
    constexpr size_t kRun = 16, kStopItems = size_t{1} << 16;
    for (size_t i = 0; i < n; i += kRun) {
        if (i % kStopItems == 0 && i > 0 && stop()) return false;
        insertion_sort_by(v + i, n - i < kRun ? n - i : kRun, less);
    }
    T* src = v;
    T* dst = tmp;
    for (size_t w = kRun; w < n; w *= 2) {
        size_t since_stop = 0;
        for (size_t i = 0; i < n; i += 2 * w) {
            if ((since_stop += 2 * w) >= kStopItems) {
                since_stop = 0;
                if (stop()) return false;
            }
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
    return true;
}

// The same for an order given by comparison only.
template <class T, class Less, class Stop = NoStop>
bool stable_sort_by(T* v, T* tmp, size_t n, const Less& less, const Stop& stop = {}) {
    if (n <= kInsertionMax) {
        insertion_sort_by(v, n, less);
        return true;
    }
    return merge_sort_by(v, tmp, n, less, stop);
}

// The order of a key function as a comparison.
template <class K>
struct KeyLess {
    const K& key;
    template <class T>
    bool operator()(const T& a, const T& b) const {
        if constexpr (requires { key.less(a, b); }) return key.less(a, b);
        else return key(a) < key(b);
    }
};

// Buckets: kBucketBits of the key, taken just below the bits that every key shares.
inline constexpr int kBucketBits = 11;
inline constexpr size_t kBuckets = size_t{1} << kBucketBits;

struct BucketDigit {
    int shift;
    uint64_t mask;
    size_t operator()(uint64_t k) const { return static_cast<size_t>((k >> shift) & mask); }
};

// The digit of `bits` bits below the highest bit in which keys lo and hi differ (lo != hi).
inline BucketDigit bucket_digit(uint64_t lo, uint64_t hi, int bits) {
    const int top = 63 - __builtin_clzll(lo ^ hi);
    return {std::max(0, top + 1 - bits), (uint64_t{1} << bits) - 1};
}

namespace detail {

// Levels of buckets within buckets; deeper ones are merged instead, so that the counts on the
// stack stay a few pages whatever the keys.
inline constexpr int kMaxDepth = 3;

template <class T, class K>
void sort_at(T* v, T* tmp, size_t n, const K& key, int depth);

// Most significant digit first: the items are dealt into buckets, in order, by the bits just
// below those that all their keys share; each bucket is then sorted by itself.
template <class Count, class T, class K>
void deal(T* v, T* tmp, size_t n, const K& key, int depth) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint64_t lo = UINT64_MAX, hi = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = key(v[i]);
        lo = std::min(lo, k);
        hi = std::max(hi, k);
    }
    if (lo == hi) return;  // one key: every item stays where it is
    const int bits = std::clamp(static_cast<int>(std::bit_width(n)) - 3, 4, kBucketBits);
    const BucketDigit digit = bucket_digit(lo, hi, bits);
    const size_t buckets = size_t{1} << bits;
    Count end[kBuckets + 1];  // after dealing, bucket r is [end[r - 1], end[r]), end[-1] = 0
    std::fill_n(end, buckets + 1, Count{0});
    for (size_t i = 0; i < n; ++i) ++end[digit(key(v[i])) + 1];
    for (size_t r = 1; r < buckets; ++r) end[r] += end[r - 1];
    for (size_t i = 0; i < n; ++i) {
        const T x = v[i];
        tmp[end[digit(key(x))]++] = x;
    }
    size_t b0 = 0;
    for (size_t r = 0; r < buckets; b0 = end[r++])
        if (end[r] - b0 > 1) sort_at(tmp + b0, v + b0, end[r] - b0, key, depth + 1);
    std::memcpy(static_cast<void*>(v), tmp, n * sizeof(T));
}

template <class T, class K>
void sort_at(T* v, T* tmp, size_t n, const K& key, int depth) {
    if (n <= kInsertionMax) insertion_sort_by(v, n, KeyLess<K>{key});
    else if (n < kRadixMin || depth >= kMaxDepth) merge_sort_by(v, tmp, n, KeyLess<K>{key});
    else if (n <= UINT32_MAX) deal<uint32_t>(v, tmp, n, key, depth);
    else deal<uint64_t>(v, tmp, n, key, depth);
}

}  // namespace detail

// Sorts v[0 .. n) stably by key on the calling thread. `tmp` holds n items of scratch; it is not
// read for n <= kInsertionMax and may then be null.
template <class T, class K>
void stable_sort(T* v, T* tmp, size_t n, const K& key) {
    detail::sort_at(v, tmp, n, key, 0);
}

}  // namespace brontel::sorting
