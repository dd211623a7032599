// The ChaCha core against the published block test vector, and the four-block vector refill against
// the one-block-at-a-time form, including counters whose four blocks cross 2^32.
#include <cstring>
#include <initializer_list>

#include "core/numerics/vector_level.h"
#include "check.h"
#include "random/engine.h"

using namespace brontel::random;

int main() {
    brontel::choose_vector_level();
    // 20 rounds: key 00 01 .. 1f, block count 1, nonce 00 00 00 09 00 00 00 4a 00 00 00 00.
    uint32_t in[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                       0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                       0x00000001, 0x09000000, 0x4a000000, 0x00000000};
    const uint32_t expect[16] = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                                 0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    uint32_t out[16];
    chacha_block(in, out, 20);
    CHECK(std::memcmp(out, expect, sizeof out) == 0);

    uint32_t seedish = 0x12345678;
    for (uint32_t low : {0u, 1u, 0xfffffffcu, 0xfffffffdu, 0xfffffffeu, 0xffffffffu, 0x7fffffffu}) {
        for (uint32_t high : {0u, 7u, 0xffffffffu}) {
            uint32_t st[16];
            for (int i = 0; i < 16; ++i) {
                seedish = seedish * 1664525u + 1013904223u;
                st[i] = seedish;
            }
            st[12] = low;
            st[13] = high;
            uint32_t a[64], b[64], c8[128], a2[64];
            chacha_four_scalar(st, a);
            chacha_four_vector(st, b);
            CHECK(std::memcmp(a, b, sizeof a) == 0);
            // Eight blocks at once: the two four-block refills from c and c + 4.
            chacha_eight_vector(st, c8);
            CHECK(std::memcmp(a, c8, sizeof a) == 0);
            uint32_t st4[16];
            std::memcpy(st4, st, sizeof st4);
            uint64_t c4 = ((uint64_t)high << 32 | low) + 4;
            st4[12] = (uint32_t)c4;
            st4[13] = (uint32_t)(c4 >> 32);
            chacha_four_scalar(st4, a2);
            CHECK(std::memcmp(a2, c8 + 64, sizeof a2) == 0);
            // Block k is the single block at counter c + k, the carry in word 13.
            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t one[16], blk[16];
                std::memcpy(one, st, sizeof one);
                uint64_t c = ((uint64_t)high << 32 | low) + k;
                one[12] = (uint32_t)c;
                one[13] = (uint32_t)(c >> 32);
                chacha_block(one, blk, 12);
                CHECK(std::memcmp(blk, a + 16 * k, sizeof blk) == 0);
            }
        }
    }
    // The engine's stream is the blocks one after another.
    RandomEngine e = RandomEngine::from_seed(42);
    uint32_t st[16];
    std::memcpy(st, e.state(), sizeof st);
    for (uint32_t blk = 0; blk < 40; ++blk) {
        uint32_t one[16], words[16];
        std::memcpy(one, st, sizeof one);
        one[12] = blk;
        chacha_block(one, words, 12);
        for (int i = 0; i < 16; ++i) CHECK(e.next_u32() == words[i]);
    }
    return 0;
}
