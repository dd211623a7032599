// Ascending sort of signed 64-bit integers, and of doubles without NaN, vectorised for the
// machine it runs on (AVX-512 or AVX2, picked by the vector level; std::sort elsewhere). Not
// stable, which no caller can see: equal integers are identical, and so are equal doubles but
// zeros. The other orders of doubles map onto the integers (total_order_bits, unsigned_order_bits)
// and back, in the doubles' own storage, read and written as word64.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sorting/stop_check.h"
#include "sorting/word64.h"

namespace brontel::sorting {

// Sorts v[0 .. n) in place, on the calling thread, with no other memory. Asks `stop` as
// sort_numbers does; false when it said stop.
bool sort_int64(word64* v, size_t n, const StopCheck* stop = nullptr);

// Sorts n doubles without NaN in place by value. Zeros tie, and their signs are not kept: the
// run of zeros comes out as many zeros as went in, but one sign may stand in for the other
// (a zero written twice, another lost). A caller that keeps signs writes that run again. Asks
// `stop` (when given) between the splits of long ranges (the vectorised levels); false when it
// said stop, the values then in some order.
bool sort_numbers(double* v, size_t n, const StopCheck* stop = nullptr);

// Asks whether the call is to stop (core/stop/stop.h's stop_requested): for the sorts above,
// under a StopScope or in a pool piece.
extern const StopCheck kStopRequested;

// Copies n contiguous doubles into out and counts the NaN values, the -0.0 and the +0.0 among
// them.
struct ValueCounts {
    int64_t nans = 0, neg_zeros = 0, pos_zeros = 0;
};
ValueCounts copy_counting(const double* src, int64_t n, double* out);
// Total order keys (total_order_bits) back into the doubles they stand for, in place.
void from_total_order_keys(word64* k, int64_t n);

// The signed keys of double orders, each its own inverse (key(key(x)) = x, read as bits):
// IEEE totalOrder (order.h total_order_key), and the unsigned order of the bit patterns.
inline int64_t total_order_bits(int64_t b) { return b ^ ((b >> 63) & INT64_MAX); }
inline int64_t unsigned_order_bits(int64_t b) { return b ^ INT64_MIN; }

}  // namespace brontel::sorting
