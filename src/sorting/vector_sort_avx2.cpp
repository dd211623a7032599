// The vectorised sort of 64-bit integers for AVX2: four lanes, compares into lane masks, packing
// by a table of lane permutations.
#include <cstddef>
#include <cstdint>

#include "core/numerics/vector_level.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>

#pragma GCC push_options
BR_PRAGMA_TARGET_AVX2

#include "sorting/vector_sort_kernel.h"

namespace brontel::sorting::vsort {
namespace {

// For each 4-bit lane set m: 32-bit lane indices that move the 64-bit lanes of m to the front, in
// order, and the others after them, in order.
struct PackTable {
    alignas(32) int32_t idx[16][8];
    constexpr PackTable() : idx{} {
        for (int m = 0; m < 16; ++m) {
            int k = 0;
            for (int pass = 0; pass < 2; ++pass)
                for (int lane = 0; lane < 4; ++lane)
                    if (((m >> lane) & 1) == (pass == 0 ? 1 : 0)) {
                        idx[m][2 * k] = 2 * lane;
                        idx[m][2 * k + 1] = 2 * lane + 1;
                        ++k;
                    }
        }
    }
};
constexpr PackTable kPack;

// Float: the integers are the bits of doubles without NaN, ordered by value (then -0.0 ties
// +0.0, and a min or max of the two may give either).
template <bool Float>
struct Avx2 {
    using reg = __m256i;
    using mask = __m256i;  // all ones in a selected lane
    static constexpr int W = 4;
    static constexpr size_t kLongRange = 2048;
    static constexpr size_t kUnroll = 4;
    static constexpr int kLeafRegs = 8;
    static constexpr int64_t largest = Float ? kInfBits : INT64_MAX;
    static bool less(int64_t a, int64_t b) { return Float ? as_double(a) < as_double(b) : a < b; }

    // Lanes below c.
    static reg low(int c) { return _mm256_cmpgt_epi64(_mm256_set1_epi64x(c), _mm256_setr_epi64x(0, 1, 2, 3)); }
    static reg set1(int64_t v) { return _mm256_set1_epi64x(v); }
    static reg loadu(const word64* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static reg load_partial(const word64* p, int c) {
        const reg m = low(c);
        const reg x = _mm256_maskload_epi64(reinterpret_cast<const long long*>(p), m);
        return _mm256_blendv_epi8(_mm256_set1_epi64x(largest), x, m);
    }
    static void store_partial(word64* p, int c, reg x) {
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(p), low(c), x);
    }
    static __m256d f(reg x) { return _mm256_castsi256_pd(x); }
    static reg i(__m256d x) { return _mm256_castpd_si256(x); }
    // All ones where a > b.
    static reg greater(reg a, reg b) {
        if constexpr (Float) return i(_mm256_cmp_pd(f(a), f(b), _CMP_GT_OQ));
        else return _mm256_cmpgt_epi64(a, b);
    }
    static reg min(reg a, reg b) { return _mm256_blendv_epi8(a, b, greater(a, b)); }
    static reg max(reg a, reg b) { return _mm256_blendv_epi8(b, a, greater(a, b)); }
    static int bits(mask m) { return _mm256_movemask_pd(_mm256_castsi256_pd(m)); }
    static mask below(reg x, reg p) { return greater(p, x); }
    static mask at_or_below(reg x, reg p) { return mask_not(greater(x, p)); }
    static int count(mask m) { return __builtin_popcount(bits(m)); }
    // The c lanes of m packed at `front`, the others ending just before `back`.
    static void split_store(reg x, mask m, int c, word64* front, word64* back) {
        const reg perm = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPack.idx[bits(m)]));
        const reg y = _mm256_permutevar8x32_epi32(x, perm);
        const reg lo = low(c);
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(front), lo, y);
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(back - W), mask_not(lo), y);
    }
    // The same with whole vectors: W lanes from `front` on and W lanes before `back` are written.
    static void split_store_whole(reg x, mask m, word64* front, word64* back) {
        const reg perm = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPack.idx[bits(m)]));
        const reg y = _mm256_permutevar8x32_epi32(x, perm);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(front), y);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(back - W), y);
    }
    template <int J>
    static reg swap_xor(reg x) {
        if constexpr (J == 1) return _mm256_permute4x64_epi64(x, 0xB1);
        else return _mm256_permute4x64_epi64(x, 0x4E);
    }
    // Lane l takes lane l ^ M.
    template <int M>
    static reg xor_lanes(reg x) {
        return _mm256_permute4x64_epi64(x, (0 ^ M) | (1 ^ M) << 2 | (2 ^ M) << 4 | (3 ^ M) << 6);
    }
    // Lanes of m from b with lanes exchanged as by swap_xor<J>, the others from a.
    template <int J>
    static reg blend_swapped(reg a, mask m, reg b) {
        return _mm256_blendv_epi8(a, swap_xor<J>(b), m);
    }
    template <int J>
    static mask lanes_with_bit() {
        if constexpr (J == 1) return _mm256_setr_epi64x(0, -1, 0, -1);
        else if constexpr (J == 2) return _mm256_setr_epi64x(0, 0, -1, -1);
        else return _mm256_setzero_si256();
    }
    static mask mask_xor(mask a, mask b) { return _mm256_xor_si256(a, b); }
    static mask mask_not(mask a) { return _mm256_xor_si256(a, _mm256_set1_epi64x(-1)); }
    // The larger of a and b in the lanes of m, the smaller in the others.
    static reg min_max(mask m, reg a, reg b) {
        // Lanes that take a: a > b where the larger is wanted, a < b (not a > b) elsewhere.
        return _mm256_blendv_epi8(b, a, _mm256_xor_si256(greater(a, b), mask_not(m)));
    }
};

}  // namespace

void sort_avx2(int64_t* v, size_t n) { sort<Avx2<false>>(v, n); }
bool sort_avx2(int64_t* v, size_t n, const StopCheck* stop) { return sort<Avx2<false>>(v, n, stop); }
bool sort_float_avx2(int64_t* v, size_t n, const StopCheck* stop) { return sort<Avx2<true>>(v, n, stop); }

}  // namespace brontel::sorting::vsort

#pragma GCC pop_options
#endif
