// The vectorised sort of 64-bit integers for AVX-512 (F, DQ, VL): eight lanes, compares into mask
// registers, packing by compress.
#include <cstddef>
#include <cstdint>

#include "core/numerics/vector_level.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>

#pragma GCC push_options
// GCC 12 reads the intrinsics' deliberately undefined start values as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
BR_PRAGMA_TARGET_AVX512

#include "sorting/vector_sort_kernel.h"

namespace brontel::sorting::vsort {
namespace {

// For each 8-bit lane set m: lane indices that move the lanes of m to the front, in order, and
// the others after them, in order. One permutation then serves both sides of a partition.
struct PackTable {
    alignas(64) int64_t idx[256][8];
    constexpr PackTable() : idx{} {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int pass = 0; pass < 2; ++pass)
                for (int lane = 0; lane < 8; ++lane)
                    if (((m >> lane) & 1) == (pass == 0 ? 1 : 0)) idx[m][k++] = lane;
        }
    }
};
constexpr PackTable kPack;

// Float: the integers are the bits of doubles without NaN, ordered by value (then -0.0 ties
// +0.0, and a min or max of the two may give either).
template <bool Float>
struct Avx512 {
    using reg = __m512i;
    using mask = __mmask8;
    static constexpr int W = 8;
    static constexpr size_t kLongRange = 2048;
    static constexpr size_t kUnroll = 8;
    static constexpr int kLeafRegs = 32;
    static constexpr int64_t largest = Float ? kInfBits : INT64_MAX;
    static bool less(int64_t a, int64_t b) { return Float ? as_double(a) < as_double(b) : a < b; }

    static mask low(int c) { return (mask)((1u << c) - 1); }
    static reg set1(int64_t v) { return _mm512_set1_epi64(v); }
    static reg loadu(const word64* p) { return _mm512_loadu_si512(p); }
    static reg load_partial(const word64* p, int c) {
        return _mm512_mask_loadu_epi64(_mm512_set1_epi64(largest), low(c), p);
    }
    static void store_partial(word64* p, int c, reg x) { _mm512_mask_storeu_epi64(p, low(c), x); }
    static __m512d f(reg x) { return _mm512_castsi512_pd(x); }
    static reg i(__m512d x) { return _mm512_castpd_si512(x); }
    // 64-bit integer min and max issue on one port only; a compare and blends spread out.
    static reg min(reg a, reg b) {
        if constexpr (Float) return i(_mm512_min_pd(f(a), f(b)));
        else return _mm512_mask_blend_epi64(_mm512_cmpgt_epi64_mask(a, b), a, b);
    }
    static reg max(reg a, reg b) {
        if constexpr (Float) return i(_mm512_max_pd(f(a), f(b)));
        else return _mm512_mask_blend_epi64(_mm512_cmpgt_epi64_mask(a, b), b, a);
    }
    static mask below(reg x, reg p) {
        if constexpr (Float) return _mm512_cmp_pd_mask(f(x), f(p), _CMP_LT_OQ);
        else return _mm512_cmplt_epi64_mask(x, p);
    }
    static mask at_or_below(reg x, reg p) {
        if constexpr (Float) return _mm512_cmp_pd_mask(f(x), f(p), _CMP_LE_OQ);
        else return _mm512_cmple_epi64_mask(x, p);
    }
    static int count(mask m) { return __builtin_popcount(m); }
    // The c lanes of m packed at `front`, the others ending just before `back`.
    static void split_store(reg x, mask m, int c, word64* front, word64* back) {
        const reg y = _mm512_permutexvar_epi64(_mm512_load_si512(kPack.idx[m]), x);
        const mask lo = low(c);
        _mm512_mask_storeu_epi64(front, lo, y);
        _mm512_mask_storeu_epi64(back - W, (mask)~lo, y);
    }
    // The same with whole vectors: W lanes from `front` on and W lanes before `back` are written.
    static void split_store_whole(reg x, mask m, word64* front, word64* back) {
        const reg y = _mm512_permutexvar_epi64(_mm512_load_si512(kPack.idx[m]), x);
        _mm512_storeu_si512(front, y);
        _mm512_storeu_si512(back - W, y);
    }
    template <int J>
    static reg swap_xor(reg x) {
        if constexpr (J == 1) return _mm512_permutex_epi64(x, 0xB1);
        else if constexpr (J == 2) return _mm512_permutex_epi64(x, 0x4E);
        else return _mm512_shuffle_i64x2(x, x, 0x4E);
    }
    // Lane l takes lane l ^ M.
    template <int M>
    static reg xor_lanes(reg x) {
        if constexpr (M == 1) return _mm512_permutex_epi64(x, 0xB1);
        else if constexpr (M == 3) return _mm512_permutex_epi64(x, 0x1B);
        else return _mm512_permutexvar_epi64(_mm512_setr_epi64(M, 1 ^ M, 2 ^ M, 3 ^ M, 4 ^ M, 5 ^ M, 6 ^ M, 7 ^ M), x);
    }
    // Lanes of m from b with lanes exchanged as by swap_xor<J>, the others from a.
    template <int J>
    static reg blend_swapped(reg a, mask m, reg b) {
        if constexpr (J == 1) return _mm512_mask_permutex_epi64(a, m, b, 0xB1);
        else if constexpr (J == 2) return _mm512_mask_permutex_epi64(a, m, b, 0x4E);
        else return _mm512_mask_shuffle_i64x2(a, m, b, b, 0x4E);
    }
    template <int J>
    static constexpr mask lanes_with_bit() {
        return J == 1 ? 0xAA : J == 2 ? 0xCC : J == 4 ? 0xF0 : 0x00;
    }
    static mask mask_xor(mask a, mask b) { return (mask)(a ^ b); }
    static mask mask_not(mask a) { return (mask)~a; }
    // The larger of a and b in the lanes of m, the smaller in the others.
    static reg min_max(mask m, reg a, reg b) {
        if constexpr (Float) return i(_mm512_mask_max_pd(_mm512_min_pd(f(a), f(b)), m, f(a), f(b)));
        else return _mm512_mask_blend_epi64(_kxor_mask8(_mm512_cmpgt_epi64_mask(a, b), m), a, b);
    }
};

}  // namespace

void sort_avx512(int64_t* v, size_t n) { sort<Avx512<false>>(v, n); }
bool sort_avx512(int64_t* v, size_t n, const StopCheck* stop) { return sort<Avx512<false>>(v, n, stop); }
bool sort_float_avx512(int64_t* v, size_t n, const StopCheck* stop) { return sort<Avx512<true>>(v, n, stop); }

}  // namespace brontel::sorting::vsort

#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
