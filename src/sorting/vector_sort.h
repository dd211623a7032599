// Ascending sort of signed 64-bit integers, vectorised for the machine it runs on (AVX-512 or
// AVX2, picked once at first use; std::sort elsewhere). Not stable, which no caller can see:
// equal integers are identical. The sorts of doubles map their order onto these integers
// (sorting/order.h) and back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error.h"

namespace brontel::sorting {

// Sorts v[0 .. n) in place; scratch holds n integers.
void sort_int64(int64_t* v, int64_t* scratch, size_t n);
// Puts src[0 .. n), sorted, at dst[0 .. n); src is left as scratch.
void sort_int64_to(int64_t* src, int64_t* dst, size_t n);
// sort_int64 on the worker pool from kPooledSortMin integers (radix_pool.h: the integers dealt
// into buckets by their high bits, each bucket sorted by sort_int64). RuntimeError when the pool
// cannot be built.
Status sort_int64_pooled(int64_t* v, int64_t* scratch, size_t n);

// The signed keys of double orders, each its own inverse (key(key(x)) = x, read as bits):
// IEEE totalOrder (order.h total_order_key), and the unsigned order of the bit patterns.
inline int64_t total_order_bits(int64_t b) { return b ^ ((b >> 63) & INT64_MAX); }
inline int64_t unsigned_order_bits(int64_t b) { return b ^ INT64_MIN; }

}  // namespace brontel::sorting
