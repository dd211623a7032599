// The stable sort of radix.h spread over the worker pool, for long sequences. One pass on the pool
// deals the items into kBuckets buckets by the highest bits in which their keys differ: each chunk
// of the items counts its bucket numbers, chunk c gets the places of bucket r after those of every
// smaller bucket and after those of bucket r in the chunks before c, and moves its items there in
// order. Items of equal keys so keep their input order. The buckets are then sorted one by one by
// the serial sort, on the pool; a bucket too large for one thread is dealt again the same way.
// The result is the serial one, whatever the number of threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/errors/error.h"
#include "sorting/radix.h"
#include "threadpool/pool.h"
#include "threadpool/pool_core.h"
#include "core/stop/stop.h"

namespace brontel::sorting {

// Below this many items the serial sort is as fast.
inline constexpr size_t kPooledSortMin = 65536;

namespace detail {

// Sorts v[0 .. n) (n >= 2) with tmp as scratch on `pool`. Allocates its counts on the calling
// thread (std::bad_alloc when they cannot be held). A stopped pass ends it, v in any order.
template <class T, class K>
Status deal_and_sort(pool::Pool& pool, T* v, T* tmp, size_t n, const K& key) {
    const size_t threads = std::max<uint64_t>(1, pool::thread_count(pool));
    const size_t chunks = std::clamp<size_t>(n / 16384, 1, 4 * threads);
    const size_t span = (n + chunks - 1) / chunks;
    auto lo_of = [n, span](size_t c) { return std::min(n, c * span); };
    // Each chunk goes in blocks, between which a signal may stop the call (its first pass over
    // `tmp` also makes the system clear every page of it).
    constexpr size_t kBlock = size_t{1} << 16;
    auto blocks_of = [&](int64_t c, auto&& body) {
        for (size_t b = lo_of(c), e = lo_of(c + 1); b < e; b += kBlock) {
            if (pool::stop_requested()) return;
            body(b, std::min(e, b + kBlock));
        }
    };

    // The bits above the highest one in which the smallest and the largest key differ are the
    // same in every key; the buckets take the kBucketBits below them.
    std::vector<uint64_t> least(chunks), most(chunks);
    BR_TRY(pool::parallel_for(pool, (int64_t)chunks, 1, [&](int64_t c0, int64_t c1) {
        for (int64_t c = c0; c < c1; ++c) {
            uint64_t a = UINT64_MAX, b = 0;
            blocks_of(c, [&](size_t i0, size_t e) {
                for (size_t i = i0; i < e; ++i) {
                    const uint64_t k = key(v[i]);
                    a = std::min(a, k);
                    b = std::max(b, k);
                }
            });
            least[c] = a;
            most[c] = b;
        }
    }));
    const uint64_t lo_key = *std::min_element(least.begin(), least.end());
    const uint64_t hi_key = *std::max_element(most.begin(), most.end());
    if (lo_key == hi_key) return {};  // one key: a stable sort leaves every item in place
    const BucketDigit bucket = bucket_digit(lo_key, hi_key, kBucketBits);

    std::vector<size_t> place(chunks * kBuckets, 0);
    BR_TRY(pool::parallel_for(pool, (int64_t)chunks, 1, [&](int64_t c0, int64_t c1) {
        for (int64_t c = c0; c < c1; ++c) {
            size_t* cnt = place.data() + (size_t)c * kBuckets;
            blocks_of(c, [&](size_t i0, size_t e) {
                for (size_t i = i0; i < e; ++i) ++cnt[bucket(key(v[i]))];
            });
        }
    }));
    std::vector<size_t> start(kBuckets + 1);
    size_t sum = 0;
    for (size_t r = 0; r < kBuckets; ++r) {
        start[r] = sum;
        for (size_t c = 0; c < chunks; ++c) sum += std::exchange(place[c * kBuckets + r], sum);
    }
    start[kBuckets] = n;
    BR_TRY(pool::parallel_for(pool, (int64_t)chunks, 1, [&](int64_t c0, int64_t c1) {
        for (int64_t c = c0; c < c1; ++c) {
            size_t* p = place.data() + (size_t)c * kBuckets;
            blocks_of(c, [&](size_t i0, size_t e) {
                for (size_t i = i0; i < e; ++i) {
                    const T x = v[i];
                    tmp[p[bucket(key(x))]++] = x;
                }
            });
        }
    }));

    // Buckets back into v, sorted; a large one only copied, then dealt again below.
    const size_t large = std::max<size_t>(kPooledSortMin, n / threads);
    BR_TRY(pool::parallel_for(pool, (int64_t)kBuckets, 1, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const size_t b0 = start[r], len = start[r + 1] - b0;
            if (len < large) stable_sort(tmp + b0, v + b0, len, key);
            std::copy(tmp + b0, tmp + b0 + len, v + b0);
        }
    }));
    for (size_t r = 0; r < kBuckets; ++r) {
        const size_t b0 = start[r], len = start[r + 1] - b0;
        if (len >= large) BR_TRY(deal_and_sort(pool, v + b0, tmp + b0, len, key));
    }
    return {};
}

}  // namespace detail

// Sorts v[0 .. n) stably by key, on the worker pool from kPooledSortMin items; tmp holds n items
// of scratch. The result is stable_sort's. RuntimeError when the pool cannot be built.
template <class T, class K>
Status pooled_stable_sort(T* v, T* tmp, size_t n, const K& key) {
    if (n < kPooledSortMin) {
        stable_sort(v, tmp, n, key);
        return {};
    }
    BR_ASSIGN(pool::PoolHandle h, pool::global_pool());
    return detail::deal_and_sort(*h, v, tmp, n, key);
}

// stable_sort's result on the calling thread alone (the same deal on the pool without workers), in
// blocks between which a signal may stop the call, for the functions that use no pool.
template <class T, class K>
Status stoppable_stable_sort(T* v, T* tmp, size_t n, const K& key) {
    if (n < kPooledSortMin) {
        stable_sort(v, tmp, n, key);
        return {};
    }
    return detail::deal_and_sort(*pool::inline_pool(), v, tmp, n, key);
}

}  // namespace brontel::sorting
