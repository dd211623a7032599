// The orders of the sorting and set functions, each also as an unsigned 64-bit key: two values
// compare in the order exactly as their keys compare as unsigned integers, so a stable radix sort
// by the key is the stable sort by the order.
#pragma once

#include <bit>
#include <cstdint>

#include "sorting/float_order.h"

namespace brontel {

inline constexpr uint64_t kSignBit = uint64_t{1} << 63;
inline constexpr uint64_t kInfBits = 0x7FF0000000000000;

// IEEE 754 totalOrder (-NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN) as a signed key:
// the bit pattern, with every bit but the sign inverted when the sign is set. Equal keys exactly
// for identical bit patterns.
inline int64_t total_order_key(double x) {
    const int64_t b = std::bit_cast<int64_t>(x);
    return b < 0 ? b ^ INT64_MAX : b;
}

// The same order as an unsigned key.
inline uint64_t total_order_ukey(double x) { return static_cast<uint64_t>(total_order_key(x)) ^ kSignBit; }

// The NaN-last order of the sorts (nan_last_less): numbers by value, -0.0 with +0.0's key, every
// NaN one key above +inf, so NaN values tie among themselves.
inline uint64_t nan_last_key(double x) {
    const uint64_t b = std::bit_cast<uint64_t>(x);
    const uint64_t mag = b & ~kSignBit;
    uint64_t k = b ^ (static_cast<uint64_t>(static_cast<int64_t>(b) >> 63) | kSignBit);
    k = mag == 0 ? kSignBit : k;
    return mag > kInfBits ? (kInfBits | kSignBit) + 1 : k;
}

}  // namespace brontel
