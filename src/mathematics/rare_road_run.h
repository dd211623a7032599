// A driver for a vector body with a second road that a minority of lanes take, scattered among
// the others (log10's x' near 1). Included by the files of one level's kernels after
// transcendental_lanes.h, under their target pragma.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "mathematics/transcendental_lanes.h"

namespace brontel::math::tl {

// For each mask of 4 lanes, the numbers of its set lanes in order, 16 bits each.
struct LaneNumbers4 {
    uint64_t of[16];
    constexpr LaneNumbers4() : of{} {
        for (int m = 0; m < 16; ++m) {
            int k = 0;
            for (int l = 0; l < 4; ++l)
                if (m >> l & 1) of[m] |= uint64_t(l) << (16 * k++);
        }
    }
};
inline constexpr LaneNumbers4 kLaneNumbers4{};

// from[at[l]] in each lane l of m (0 in the others). A gather waits for its destination
// register's last value, which the compiler may leave as the previous vector's result: the
// register is zeroed first, by an idiom that waits for nothing.
template <int W>
[[gnu::always_inline]] inline D<W> gather_anew(const double* from, const uint32_t* at, unsigned m) {
    if constexpr (W == 8) {
        __m512d x;
        __mmask8 k = (__mmask8)m;
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
        __asm__("vpxord %x0, %x0, %x0\n\tvgatherdpd (%2, %3, 8), %0%{%1%}" : "=&v"(x), "+Yk"(k) : "r"(from), "v"(a) : "memory");
        return (D<W>)x;
    } else {
        __m256d x;
        __m256d k = (__m256d)((U<W>{1, 2, 4, 8} & m) != 0);
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(at));
        __asm__("vpxor %x0, %x0, %x0\n\tvgatherdpd %1, (%2, %3, 8), %0" : "=&x"(x), "+x"(k) : "r"(from), "x"(a) : "memory");
        return (D<W>)x;
    }
}

// out[i] = f(in[i]) for i < n (in and out do not overlap), as `lanes_run`, for a body that takes
// its main road in every lane and marks the lanes that another road finishes (`rare`, one bit a
// lane; `off`, likewise, the lanes that take the library's call): the offsets of the marked lanes
// are packed, without a branch (at 8 lanes as each pair of vectors is done, at 4 after each
// piece), into a list that `Rare` takes over whole vectors of those lanes alone, gathered from
// `in` and written back to `out`. A branch on each vector's lanes would be mispredicted wherever
// neighbours' roads disagree, and taking both roads in every lane costs the second road for every
// element. At 8 lanes `Pair` takes two vectors' main road and marks at once (bits 0 to 7 of its
// marks the first vector's lanes, 8 to 15 the second's).
template <int W, D<W> (*Body)(D<W>, unsigned*, unsigned*), D<W> (*Rare)(D<W>), double (*Library)(double),
          auto Pair = nullptr>
[[gnu::always_inline]] inline void rare_road_run(const double* in, double* out, int64_t n) {
    // (By the type: a function's address compared with null is no constant where null checks of
    // addresses are kept, as in the sanitizer's build.)
    static_assert(W == 4 || !std::is_same_v<decltype(Pair), std::nullptr_t>, "8 lanes mark two vectors at a time");
    constexpr int64_t kPiece = 256;
    // The list is taken once it holds this many lanes (whole vectors whose chains of steps the
    // processor overlaps), or its first lane lies this far behind (the elements still in the
    // nearest caches), before a piece's lanes off the roads take the library's call (a marked
    // lane may be one), and at the end.
    constexpr int64_t kTake = 128, kSpan = 16 * kPiece;
    const int64_t whole = n - n % W;
    // The offsets from `base` of the marked lanes; room for a list of kTake - 1 and a piece's
    // lanes, and the whole vector of the last store.
    alignas(64) uint32_t list[kTake + kPiece + 16];
    // Each vector's marks in the piece (4 lanes).
    alignas(8) uint8_t marks[kPiece / W + 8];
    int64_t count = 0, base = 0;
    auto take = [&]() __attribute__((always_inline)) {
        const double* src = in + base;
        double* to = out + base;
        for (int64_t j = 0; j < count; j += W) {
            const unsigned m = count - j >= W ? (1u << W) - 1 : (1u << (count - j)) - 1;
            const D<W> y = Rare(gather_anew<W>(src, list + j, m));
            if constexpr (W == 8) {
                const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(list + j));
                _mm512_mask_i32scatter_pd(to, (__mmask8)m, at, (__m512d)y, 8);
            } else {
                const int64_t k = count - j < W ? count - j : W;
                for (int64_t l = 0; l < k; ++l) to[list[j + l]] = y[l];
            }
        }
        count = 0;
    };
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        unsigned seen = 0;
        int64_t i = p;
        const uint32_t from = uint32_t(p - base);
        if constexpr (W == 8) {
            // The offsets of two vectors' marked lanes packed as they are found (16 lanes a step).
            __m512i at = _mm512_add_epi32(_mm512_set1_epi32(int(from)),
                                          _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
            for (; i + 2 * W <= end; i += 2 * W) {
                D<W> x0, x1;
                std::memcpy(&x0, in + i, sizeof x0);
                std::memcpy(&x1, in + i + W, sizeof x1);
                D<W> y0, y1;
                unsigned off, rare;
                Pair(x0, x1, &y0, &y1, &off, &rare);
                std::memcpy(out + i, &y0, sizeof y0);
                std::memcpy(out + i + W, &y1, sizeof y1);
                seen |= off;
                const __mmask16 m = (__mmask16)rare;
                _mm512_storeu_si512(list + count, _mm512_maskz_compress_epi32(m, at));
                count += __builtin_popcount(m);
                at = _mm512_add_epi32(at, _mm512_set1_epi32(16));
            }
            if (i < end) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                unsigned off, rare;
                const D<W> y = Body(x, &off, &rare);
                std::memcpy(out + i, &y, sizeof y);
                seen |= off;
                _mm512_storeu_si512(list + count, _mm512_maskz_compress_epi32((__mmask16)rare, at));
                count += __builtin_popcount(rare);
                i += W;
            }
        } else {
            for (; i + 2 * W <= end; i += 2 * W) {
                D<W> x0, x1;
                std::memcpy(&x0, in + i, sizeof x0);
                std::memcpy(&x1, in + i + W, sizeof x1);
                unsigned off0, off1, rare0, rare1;
                const D<W> y0 = Body(x0, &off0, &rare0);
                const D<W> y1 = Body(x1, &off1, &rare1);
                std::memcpy(out + i, &y0, sizeof y0);
                std::memcpy(out + i + W, &y1, sizeof y1);
                seen |= off0 | off1;
                marks[(i - p) / W] = uint8_t(rare0);
                marks[(i - p) / W + 1] = uint8_t(rare1);
            }
            for (; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                unsigned off, rare;
                const D<W> y = Body(x, &off, &rare);
                std::memcpy(out + i, &y, sizeof y);
                seen |= off;
                marks[(i - p) / W] = uint8_t(rare);
            }
            const int64_t vectors = (end - p) / W;
            for (int64_t v = 0; v < vectors; ++v) {
                const uint64_t lanes = kLaneNumbers4.of[marks[v]] + (from + uint64_t(v) * W) * 0x0001000100010001ull;
                // The four numbers widened to 32 bits.
                const __m128i wide = _mm_cvtepu16_epi32(_mm_cvtsi64_si128((long long)lanes));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(list + count), wide);
                count += __builtin_popcount(marks[v]);
            }
        }
        if (count >= kTake || seen != 0 || end - base >= kSpan) take();
        if (count == 0) base = end;
        if (seen == 0) continue;
        for (i = p; i < end; i += W) {
            D<W> x;
            std::memcpy(&x, in + i, sizeof x);
            unsigned off, rare;
            (void)Body(x, &off, &rare);
            for (int l = 0; l < W; ++l)
                if (off >> l & 1) out[i + l] = Library(in[i + l]);
        }
    }
    take();
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

}  // namespace brontel::math::tl
