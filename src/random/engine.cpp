// ChaCha12 keystream and the PCG32 key expansion.
#include "random/engine.h"

#include "core/vector_clones.h"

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

// The four blocks side by side: word w of block k is lane k of row w, so every step of the
// rounds is one operation on four lanes.
BR_VECTOR_CLONES void chacha_four_vector(const uint32_t state[16], uint32_t out[64]) {
    uint32_t in[16][4], x[16][4];
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t b[16];
        block_input(state, k, b);
        for (int w = 0; w < 16; ++w) in[w][k] = b[w];
    }
    std::memcpy(x, in, sizeof x);
    auto qr = [&](int a, int b, int c, int d) {
        for (int l = 0; l < 4; ++l) {
            x[a][l] += x[b][l];
            x[d][l] = rotl32(x[d][l] ^ x[a][l], 16);
            x[c][l] += x[d][l];
            x[b][l] = rotl32(x[b][l] ^ x[c][l], 12);
            x[a][l] += x[b][l];
            x[d][l] = rotl32(x[d][l] ^ x[a][l], 8);
            x[c][l] += x[d][l];
            x[b][l] = rotl32(x[b][l] ^ x[c][l], 7);
        }
    };
    for (int r = 0; r < 12; r += 2) {
        qr(0, 4, 8, 12);
        qr(1, 5, 9, 13);
        qr(2, 6, 10, 14);
        qr(3, 7, 11, 15);
        qr(0, 5, 10, 15);
        qr(1, 6, 11, 12);
        qr(2, 7, 8, 13);
        qr(3, 4, 9, 14);
    }
    for (int k = 0; k < 4; ++k)
        for (int w = 0; w < 16; ++w) out[16 * k + w] = x[w][k] + in[w][k];
}

void RandomEngine::refill() {
    chacha_four_vector(state_, buf_);
    uint64_t ctr = ((uint64_t)state_[13] << 32 | state_[12]) + 4;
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
    e.pos_ = 64;
    return e;
}

}  // namespace brontel::random
