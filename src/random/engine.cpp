// ChaCha12 keystream and the PCG32 key expansion.
#include "random/engine.h"

#include "core/numerics/vector_level.h"

// The 256-bit vector helpers are always inlined; the note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"


namespace brontel::random {
namespace {

constexpr uint32_t kConst[4] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};  // "expand 32-byte k"

inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

#define BR_QR(a, b, c, d)  \
    a += b;                \
    d = rotl32(d ^ a, 16); \
    c += d;                \
    b = rotl32(b ^ c, 12); \
    a += b;                \
    d = rotl32(d ^ a, 8);  \
    c += d;                \
    b = rotl32(b ^ c, 7);

// The state of block k of a refill: the counter advanced by k with its own carry into word 13.
inline void block_input(const uint32_t state[16], uint32_t k, uint32_t in[16]) {
    std::memcpy(in, state, 16 * sizeof(uint32_t));
    uint64_t ctr = ((uint64_t)state[13] << 32 | state[12]) + k;
    in[12] = (uint32_t)ctr;
    in[13] = (uint32_t)(ctr >> 32);
}

}  // namespace

void chacha_block(const uint32_t in[16], uint32_t out[16], int rounds) {
    uint32_t x[16];
    std::memcpy(x, in, sizeof x);
    for (int r = 0; r < rounds; r += 2) {
        BR_QR(x[0], x[4], x[8], x[12])
        BR_QR(x[1], x[5], x[9], x[13])
        BR_QR(x[2], x[6], x[10], x[14])
        BR_QR(x[3], x[7], x[11], x[15])
        BR_QR(x[0], x[5], x[10], x[15])
        BR_QR(x[1], x[6], x[11], x[12])
        BR_QR(x[2], x[7], x[8], x[13])
        BR_QR(x[3], x[4], x[9], x[14])
    }
    for (int i = 0; i < 16; ++i) out[i] = x[i] + in[i];
}

void chacha_four_scalar(const uint32_t state[16], uint32_t out[64]) {
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t in[16];
        block_input(state, k, in);
        chacha_block(in, out + 16 * k, 12);
    }
}

// The four blocks as two pairs of rows: register A holds words 0-3 of two blocks (one per 128-bit
// half), B words 4-7, C words 8-11, D words 12-15. A column round is one quarter-round on the four
// registers; turning B, C and D by one, two and three words makes the diagonals columns.
typedef uint32_t u32x8 __attribute__((vector_size(32)));
typedef uint8_t u8x32 __attribute__((vector_size(32)));

namespace {

// The rotations by 16 and 8 are byte moves, one shuffle each where the level has byte shuffles
// (Bytes, avx2 and above); SSE2 has none, and GCC moves the bytes one at a time through memory, so
// baseline rotates by shifts as for 12 and 7.
template <int R, bool Bytes>
__attribute__((always_inline)) inline u32x8 rotl8(u32x8 v) {
    if constexpr (!Bytes) {
        return (v << R) | (v >> (32 - R));
    } else if constexpr (R == 16) {
        const u8x32 idx = {2,  3,  0,  1,  6,  7,  4,  5,  10, 11, 8,  9,  14, 15, 12, 13,
                           18, 19, 16, 17, 22, 23, 20, 21, 26, 27, 24, 25, 30, 31, 28, 29};
        return (u32x8)__builtin_shuffle((u8x32)v, idx);
    } else if constexpr (R == 8) {
        const u8x32 idx = {3,  0,  1,  2,  7,  4,  5,  6,  11, 8,  9,  10, 15, 12, 13, 14,
                           19, 16, 17, 18, 23, 20, 21, 22, 27, 24, 25, 26, 31, 28, 29, 30};
        return (u32x8)__builtin_shuffle((u8x32)v, idx);
    } else {
        return (v << R) | (v >> (32 - R));
    }
}

template <bool Bytes>
__attribute__((always_inline)) inline void qr8(u32x8& a, u32x8& b, u32x8& c, u32x8& d) {
    a += b;
    d = rotl8<16, Bytes>(d ^ a);
    c += d;
    b = rotl8<12, Bytes>(b ^ c);
    a += b;
    d = rotl8<8, Bytes>(d ^ a);
    c += d;
    b = rotl8<7, Bytes>(b ^ c);
}

const u32x8 kTurn1 = {1, 2, 3, 0, 5, 6, 7, 4};
const u32x8 kTurn2 = {2, 3, 0, 1, 6, 7, 4, 5};
const u32x8 kTurn3 = {3, 0, 1, 2, 7, 4, 5, 6};

}  // namespace

template <bool Bytes>
[[gnu::always_inline]] inline void chacha_four_vector_body(const uint32_t state[16], uint32_t out[64]) {
    const uint64_t c0 = (uint64_t)state[13] << 32 | state[12];
    u32x8 in[2][4];
    for (int pair = 0; pair < 2; ++pair) {
        for (int row = 0; row < 4; ++row)
            for (int half = 0; half < 2; ++half)
                for (int w = 0; w < 4; ++w) in[pair][row][4 * half + w] = state[4 * row + w];
        for (int half = 0; half < 2; ++half) {
            uint64_t c = c0 + (uint64_t)(2 * pair + half);
            in[pair][3][4 * half] = (uint32_t)c;
            in[pair][3][4 * half + 1] = (uint32_t)(c >> 32);
        }
    }
    u32x8 a0 = in[0][0], b0 = in[0][1], c0v = in[0][2], d0 = in[0][3];
    u32x8 a1 = in[1][0], b1 = in[1][1], c1v = in[1][2], d1 = in[1][3];
    for (int r = 0; r < 12; r += 2) {
        qr8<Bytes>(a0, b0, c0v, d0);
        qr8<Bytes>(a1, b1, c1v, d1);
        b0 = __builtin_shuffle(b0, kTurn1);
        c0v = __builtin_shuffle(c0v, kTurn2);
        d0 = __builtin_shuffle(d0, kTurn3);
        b1 = __builtin_shuffle(b1, kTurn1);
        c1v = __builtin_shuffle(c1v, kTurn2);
        d1 = __builtin_shuffle(d1, kTurn3);
        qr8<Bytes>(a0, b0, c0v, d0);
        qr8<Bytes>(a1, b1, c1v, d1);
        b0 = __builtin_shuffle(b0, kTurn3);
        c0v = __builtin_shuffle(c0v, kTurn2);
        d0 = __builtin_shuffle(d0, kTurn1);
        b1 = __builtin_shuffle(b1, kTurn3);
        c1v = __builtin_shuffle(c1v, kTurn2);
        d1 = __builtin_shuffle(d1, kTurn1);
    }
    const u32x8 res[2][4] = {{a0 + in[0][0], b0 + in[0][1], c0v + in[0][2], d0 + in[0][3]},
                             {a1 + in[1][0], b1 + in[1][1], c1v + in[1][2], d1 + in[1][3]}};
    for (int pair = 0; pair < 2; ++pair)
        for (int half = 0; half < 2; ++half) {
            uint32_t* blk = out + 16 * (2 * pair + half);
            for (int row = 0; row < 4; ++row)
                for (int w = 0; w < 4; ++w) blk[4 * row + w] = res[pair][row][4 * half + w];
        }
}
void chacha_four_vector(const uint32_t state[16], uint32_t out[64]) {
    at_vector_level<&chacha_four_vector_body<false>, &chacha_four_vector_body<true>>(state, out);
}

// Eight blocks side by side: state word w of block k is lane k of vector w, every step of the
// rounds one operation on eight lanes (one 256-bit register with AVX2).
template <bool Bytes>
[[gnu::always_inline]] inline void chacha_eight_vector_body(const uint32_t state[16], uint32_t out[128]) {
    u32x8 in[16];
    for (int w = 0; w < 16; ++w)
        in[w] = u32x8{state[w], state[w], state[w], state[w], state[w], state[w], state[w], state[w]};
    const uint64_t c0 = (uint64_t)state[13] << 32 | state[12];
    for (uint32_t k = 0; k < 8; ++k) {
        in[12][k] = (uint32_t)(c0 + k);
        in[13][k] = (uint32_t)((c0 + k) >> 32);
    }
    u32x8 x[16];
    for (int w = 0; w < 16; ++w) x[w] = in[w];
    for (int r = 0; r < 12; r += 2) {
        qr8<Bytes>(x[0], x[4], x[8], x[12]);
        qr8<Bytes>(x[1], x[5], x[9], x[13]);
        qr8<Bytes>(x[2], x[6], x[10], x[14]);
        qr8<Bytes>(x[3], x[7], x[11], x[15]);
        qr8<Bytes>(x[0], x[5], x[10], x[15]);
        qr8<Bytes>(x[1], x[6], x[11], x[12]);
        qr8<Bytes>(x[2], x[7], x[8], x[13]);
        qr8<Bytes>(x[3], x[4], x[9], x[14]);
    }
    // Lanes to blocks: the sums go out as whole registers, then the 16 x 8 words are transposed.
    alignas(32) uint32_t lanes[16][8];
    for (int w = 0; w < 16; ++w) {
        u32x8 v = x[w] + in[w];
        std::memcpy(lanes[w], &v, sizeof lanes[w]);
    }
    for (int k = 0; k < 8; ++k)
        for (int w = 0; w < 16; ++w) out[16 * k + w] = lanes[w][k];
}
void chacha_eight_vector(const uint32_t state[16], uint32_t out[128]) {
    at_vector_level<&chacha_eight_vector_body<false>, &chacha_eight_vector_body<true>>(state, out);
}

void RandomEngine::refill() {
    // Two refills' worth of blocks at once: the stream is the same, read in larger steps.
    chacha_eight_vector(state_, buf_);
    uint64_t ctr = ((uint64_t)state_[13] << 32 | state_[12]) + 8;
    state_[12] = (uint32_t)ctr;
    state_[13] = (uint32_t)(ctr >> 32);
}

RandomEngine RandomEngine::from_seed(uint64_t seed) {
    RandomEngine e;
    for (int i = 0; i < 4; ++i) e.state_[i] = kConst[i];
    uint64_t s = seed;
    for (int i = 0; i < 8; ++i) {
        s = s * 6364136223846793005ull + 11634580027462260723ull;
        uint32_t x = (uint32_t)(((s >> 18) ^ s) >> 27);
        uint32_t r = (uint32_t)(s >> 59);
        e.state_[4 + i] = (x >> r) | (x << ((32 - r) & 31));
    }
    for (int i = 12; i < 16; ++i) e.state_[i] = 0;
    e.pos_ = kBufferWords;
    return e;
}

}  // namespace brontel::random
