// A driver for a vector body of two roads chosen by a range of the input's bits (log's and log2's
// table road and road near 1), for data where either road may be the common one. Included by the
// files of one level's kernels after transcendental_lanes.h, under their target pragma.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "mathematics/transcendental_lanes.h"

namespace brontel::math::tl {

// out[i] = f(in[i]) for i < n (in and out do not overlap), f being `Second` where x's bits less
// `From` (as unsigned numbers) are below `Span` and `First` elsewhere, and the library's own call
// (`Library`) for x not positive and normal (which no road holds: never in the range) and for the
// last n mod W elements.
//
// Each piece runs first the road that the previous piece's lanes mostly took, over every vector,
// noting without a branch the vectors that hold lanes of the other road (a branch on each vector
// is mispredicted wherever neighbours' roads disagree, and both roads in every vector cost the
// second road for every element). Those lanes are then finished by the other road: packed into
// whole vectors where they are few per noted vector, else in place over the noted vectors
// (masked stores), which spares the packing where most of a vector's lanes need it. A piece after
// one whose lanes took the second road rarely (fewer than 1 in kSparse) runs `Both` (both roads,
// the second only in a vector that holds such lanes): that branch is then mostly predicted, and
// the piece needs no notes.
template <int W, D<W> (*First)(D<W>), D<W> (*Second)(D<W>), uint64_t From, uint64_t Span,
          D<W> (*Both)(D<W>, U<W>*), double (*Library)(double)>
[[gnu::always_inline]] inline void two_road_run(const double* in, double* out, int64_t n) {
    constexpr int64_t kPiece = 256;
    constexpr unsigned kAll = (1u << W) - 1;
    constexpr int64_t kPackBelow = 2, kSparse = 32;
    const int64_t whole = n - n % W;
    alignas(64) double xs[kPiece + W];
    int64_t at[kPiece / W];
    unsigned lanes[kPiece / W];
    auto second_mask = [](D<W> x) __attribute__((always_inline)) {
        const U<W> d = (U<W>)x - From;
        if constexpr (W == 8) return unsigned(_mm512_cmplt_epu64_mask((__m512i)d, _mm512_set1_epi64((long long)Span)));
        else return unsigned(_mm256_movemask_pd((__m256d)(d < Span)));
    };
    auto off_mask = [](D<W> x) __attribute__((always_inline)) {
        const U<W> d = (U<W>)x - 0x0010000000000000ull;  // not positive and normal
        if constexpr (W == 8)
            return unsigned(_mm512_cmpge_epu64_mask((__m512i)d, _mm512_set1_epi64(0x7FE0000000000000ll)));
        else return unsigned(_mm256_movemask_pd((__m256d)(d >= 0x7FE0000000000000ull)));
    };
    bool second_first = false, sparse = true;
    for (int64_t p = 0; p < whole; p += kPiece) {
        const int64_t end = whole - p < kPiece ? whole : p + kPiece;
        int64_t rows = 0, seconds = 0;
        unsigned seen = 0;
        // Each vector's lanes of the road not taken first.
        auto pass = [&]<bool kSecondFirst>() __attribute__((always_inline)) {
#pragma GCC unroll 2
            for (int64_t i = p; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                const D<W> y = kSecondFirst ? Second(x) : First(x);
                std::memcpy(out + i, &y, sizeof y);
                const unsigned s = second_mask(x);
                const unsigned m = kSecondFirst ? s ^ kAll : s;
                seen |= off_mask(x);
                at[rows] = i, lanes[rows] = m;
                rows += m != 0;
                seconds += __builtin_popcount(s);
            }
        };
        if (sparse) {
            // Few lanes of the second road: a branch on each vector is mostly predicted.
            U<W> offs = U<W>{}, nears = U<W>{};
            int64_t i = p;
            for (; i + 2 * W <= end; i += 2 * W) {
                D<W> x0, x1;
                std::memcpy(&x0, in + i, sizeof x0);
                std::memcpy(&x1, in + i + W, sizeof x1);
                U<W> off0, off1;
                const D<W> y0 = Both(x0, &off0);
                const D<W> y1 = Both(x1, &off1);
                std::memcpy(out + i, &y0, sizeof y0);
                std::memcpy(out + i + W, &y1, sizeof y1);
                offs |= off0 | off1;
                nears -= (U<W>)(((U<W>)x0 - From) < Span);
                nears -= (U<W>)(((U<W>)x1 - From) < Span);
            }
            for (; i < end; i += W) {
                D<W> x;
                std::memcpy(&x, in + i, sizeof x);
                U<W> off;
                const D<W> y = Both(x, &off);
                std::memcpy(out + i, &y, sizeof y);
                offs |= off;
                nears -= (U<W>)(((U<W>)x - From) < Span);
            }
            for (int l = 0; l < W; ++l) seconds += int64_t(nears[l]);
            seen = any<W>(offs);
        } else if (second_first) {
            pass.template operator()<true>();
        } else {
            pass.template operator()<false>();
        }
        const int64_t count = second_first ? end - p - seconds : seconds;
        if (count * kPackBelow <= rows * W) {
            // Few lanes per noted vector: packed.
            int64_t k = 0;
            for (int64_t r = 0; r < rows; ++r) {
                if constexpr (W == 8) {
                    const __mmask8 m = __mmask8(lanes[r]);
                    _mm512_storeu_pd(xs + k, _mm512_maskz_compress_pd(m, _mm512_loadu_pd(in + at[r])));
                } else {
                    int64_t c = k;
                    for (int l = 0; l < W; ++l) {
                        xs[c] = in[at[r] + l];
                        c += int64_t((lanes[r] >> l) & 1);
                    }
                }
                k += __builtin_popcount(lanes[r]);
            }
            for (int64_t l = count; l < count + W; ++l) xs[l] = 1.0;
            for (int64_t j = 0; j < count; j += W) {
                D<W> x;
                std::memcpy(&x, xs + j, sizeof x);
                const D<W> y = second_first ? First(x) : Second(x);
                std::memcpy(xs + j, &y, sizeof y);
            }
            k = 0;
            for (int64_t r = 0; r < rows; ++r) {
                if constexpr (W == 8) {
                    const __mmask8 m = __mmask8(lanes[r]);
                    _mm512_mask_storeu_pd(out + at[r], m, _mm512_maskz_expandloadu_pd(m, xs + k));
                } else {
                    int64_t c = k;
                    for (int l = 0; l < W; ++l) {
                        if ((lanes[r] >> l) & 1) out[at[r] + l] = xs[c++];
                    }
                }
                k += __builtin_popcount(lanes[r]);
            }
        } else {
            for (int64_t r = 0; r < rows; ++r) {
                D<W> x;
                std::memcpy(&x, in + at[r], sizeof x);
                const D<W> y = second_first ? First(x) : Second(x);
                if constexpr (W == 8) {
                    _mm512_mask_storeu_pd(out + at[r], __mmask8(lanes[r]), (__m512d)y);
                } else {
                    const __m256i m = (__m256i)((U<W>{1, 2, 4, 8} & lanes[r]) != 0);
                    _mm256_maskstore_pd(out + at[r], m, (__m256d)y);
                }
            }
        }
        second_first = seconds * 2 > end - p;
        sparse = seconds * kSparse < end - p;
        if (seen == 0) continue;
        for (int64_t i = p; i < end; i += W) {
            D<W> x;
            std::memcpy(&x, in + i, sizeof x);
            const unsigned off = off_mask(x);
            for (int l = 0; l < W; ++l)
                if (off >> l & 1) out[i + l] = Library(in[i + l]);
        }
    }
    for (int64_t i = whole; i < n; ++i) out[i] = Library(in[i]);
}

}  // namespace brontel::math::tl
