// The random engine: a ChaCha12 keystream generator keyed from one 64-bit seed, and the
// conversions of a 64-bit engine value to a double.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The integer-heavy loops of this folder (the refill, the narrow integer runs) run at the vector
// level (core/numerics/vector_level.h): the AVX-512 copy has one-instruction rotations and 64-bit vector
// compares and conversions, and every copy gives the same keystream.

namespace brontel::random {

class RandomEngine {
public:
    static constexpr uint32_t kBufferWords = 128;  // eight blocks

    // Key = eight PCG32 outputs over a 64-bit LCG that starts at the seed; counter and stream 0.
    static RandomEngine from_seed(uint64_t seed);

    uint32_t next_u32() {
        if (pos_ == kBufferWords) [[unlikely]] {
            refill();
            pos_ = 0;
        }
        return buf_[pos_++];
    }
    // First word is the low half, second the high half.
    uint64_t next_u64() {
        if (pos_ <= kBufferWords - 2) [[likely]] {
            uint64_t lo = buf_[pos_], hi = buf_[pos_ + 1];
            pos_ += 2;
            return (hi << 32) | lo;
        }
        uint64_t lo = next_u32();
        uint64_t hi = next_u32();
        return (hi << 32) | lo;
    }

    // Bulk reading: the whole 64-bit values the buffer holds from the read position, refilling an
    // empty buffer first. Value j of the run is pair_value(words, j), the same value the j-th next
    // next_u64 would return; `advance(m)` then consumes the first m of them. The run is empty only
    // when one word is left, whose value straddles two refills: read it with next_u64.
    struct Run {
        const uint32_t* words;
        int64_t count;
    };
    Run run() {
        if (pos_ == kBufferWords) [[unlikely]] {
            refill();
            pos_ = 0;
        }
        return Run{buf_ + pos_, (int64_t)((kBufferWords - pos_) / 2)};
    }
    void advance(int64_t values) { pos_ += 2 * (uint32_t)values; }

    const uint32_t* state() const { return state_; }
    void refill();  // the next eight blocks into the buffer, counter += 8

private:
    uint32_t state_[16] = {};
    uint32_t buf_[kBufferWords];
    uint32_t pos_ = kBufferWords;
};

// One ChaCha block (rounds = 20 for the published test vectors, 12 for the engine).
void chacha_block(const uint32_t in[16], uint32_t out[16], int rounds);
// Four consecutive blocks from `state` (counters c .. c+3, each carrying into word 13 on its own),
// one block at a time / in vector lanes. Both give the same words.
void chacha_four_scalar(const uint32_t state[16], uint32_t out[64]);
void chacha_four_vector(const uint32_t state[16], uint32_t out[64]);
// Eight consecutive blocks (counters c .. c+7) in vector lanes: the engine's refill.
void chacha_eight_vector(const uint32_t state[16], uint32_t out[128]);

// Value j of a run: word 2j the low half, word 2j + 1 the high half.
inline uint64_t pair_value(const uint32_t* w, int64_t j) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, w + 2 * j, sizeof v);
        return v;
    } else {
        return (uint64_t)w[2 * j + 1] << 32 | w[2 * j];
    }
}

// ---- unit values of a 64-bit engine value ----
inline double bits_to_double(uint64_t b) { return std::bit_cast<double>(b); }
// [0, 1), 52 random bits.
inline double unit_value(uint64_t v) { return bits_to_double(0x3FF0000000000000ull | (v >> 12)) - 1.0; }
// (0, 1).
inline double open_unit_value(uint64_t v) {
    return bits_to_double(0x3FF0000000000000ull | (v >> 12)) - (1.0 - 0x1p-53);
}
// [-1, 1).
inline double symmetric_unit_value(uint64_t v) { return bits_to_double(0x4000000000000000ull | (v >> 12)) - 3.0; }
// [0, 1), 53 bits.
inline double unit53_value(uint64_t v) { return (double)(v >> 11) * 0x1p-53; }
// (0, 1].
inline double upper_closed_unit_value(uint64_t v) { return (double)((v >> 11) + 1) * 0x1p-53; }

}  // namespace brontel::random
