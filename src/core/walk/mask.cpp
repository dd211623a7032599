// Detecting, counting, compacting, listing and writing by a mask: the vector kernels of every mask
// selection.
#include "core/walk/mask.h"

#include "core/numerics/vector_level.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace brontel {

[[gnu::always_inline]] inline int64_t count_true_body(const double* __restrict m, int64_t n) {
    int64_t k = 0;
    for (int64_t i = 0; i < n; ++i) k += element_true(m[i]);
    return k;
}

[[gnu::always_inline]] inline void put_one_body(double* __restrict out, const double* __restrict m, double v,
                                                int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = element_true(m[i]) ? v : out[i];
}
[[gnu::always_inline]] inline void put_each_body(double* __restrict out, const double* __restrict m,
                                                 const double* __restrict v, int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = element_true(m[i]) ? v[i] : out[i];
}

namespace {

// Every element is written at the next free slot, which advances on truth: no branch to mispredict.
// Stops once `kept` elements are written.
void compact_scalar(const double* in, const double* c, int64_t p, int64_t w, int64_t kept, double* out) {
    for (; w < kept; ++p) {
        out[w] = in[p];
        w += element_true(c[p]);
    }
}

#if defined(BR_HAVE_X86_KERNELS)
// Four elements at a time: the kept ones moved to the front of a register by a permutation from
// a table of the sixteen masks, the whole register stored, the slot advanced by their number.
BR_TARGET_AVX2 void compact_avx2(const double* in, const double* c, int64_t kept, double* out) {
    alignas(32) static const int32_t perms[16][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, {2, 3, 0, 1, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7},
        {4, 5, 0, 1, 2, 3, 6, 7}, {0, 1, 4, 5, 2, 3, 6, 7}, {2, 3, 4, 5, 0, 1, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7},
        {6, 7, 0, 1, 2, 3, 4, 5}, {0, 1, 6, 7, 2, 3, 4, 5}, {2, 3, 6, 7, 0, 1, 4, 5}, {0, 1, 2, 3, 6, 7, 4, 5},
        {4, 5, 6, 7, 0, 1, 2, 3}, {0, 1, 4, 5, 6, 7, 2, 3}, {2, 3, 4, 5, 6, 7, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7},
    };
    const __m256d zero = _mm256_setzero_pd();
    int64_t p = 0, w = 0;
    // A full register is stored at the slot: it stays within the result while 4 slots are left,
    // and the four elements read are before the last kept one.
    while (w + 4 <= kept) {
        const __m256d x = _mm256_loadu_pd(in + p);
        const int m = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(c + p), zero, _CMP_NEQ_UQ));
        const __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i*>(perms[m]));
        _mm256_storeu_pd(out + w, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(x), idx)));
        w += __builtin_popcount((unsigned)m);
        p += 4;
    }
    compact_scalar(in, c, p, w, kept, out);
}
#endif

void compact_portable(const double* in, const double* c, int64_t kept, double* out) {
    compact_scalar(in, c, 0, 0, kept, out);
}


// The mask form's test over a run, without branches.
bool zero_one_portable(const double* v, int64_t n, int64_t& count) {
    int64_t ones = 0, bad = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double x = v[i];
        const int64_t one = x == 1.0, zero = x == 0.0;
        ones += one;
        bad |= (one | zero) ^ 1;
    }
    count = ones;
    return bad == 0;
}

#if defined(BR_HAVE_X86_KERNELS)
// The same, four elements at a time (the comparisons are ordered: NaN is neither).
BR_TARGET_AVX2 bool zero_one_avx2(const double* v, int64_t n, int64_t& count) {
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
    int64_t ones = 0;
    int bad = 0;
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(v + i);
        const int o = _mm256_movemask_pd(_mm256_cmp_pd(x, one, _CMP_EQ_OQ));
        const int z = _mm256_movemask_pd(_mm256_cmp_pd(x, zero, _CMP_EQ_OQ));
        ones += __builtin_popcount((unsigned)o);
        bad |= (o | z) ^ 0xF;
    }
    int64_t rest = 0;
    const bool ok = zero_one_portable(v + i, n - i, rest);
    count = ones + rest;
    return ok && bad == 0;
}
#endif

using ZeroOne = bool (*)(const double* v, int64_t n, int64_t& count);
constexpr PerLevel<ZeroOne> kZeroOne = BR_PER_LEVEL(zero_one_portable, zero_one_avx2, zero_one_avx2);

using CompactKernel = void (*)(const double* in, const double* c, int64_t kept, double* out);
constexpr PerLevel<CompactKernel> kCompact = BR_PER_LEVEL(compact_portable, compact_avx2, compact_avx2);

}  // namespace

int64_t count_true(const double* m, int64_t n) { return at_vector_level<&count_true_body>(m, n); }

void compact_true(const double* src, const double* m, int64_t kept, double* out) {
    if (kept > 0) kCompact.pick()(src, m, kept, out);
}

bool zero_one_form(const double* v, int64_t n, int64_t& ones) { return kZeroOne.pick()(v, n, ones); }

void list_true(const double* m, int64_t n, int64_t kept, uint64_t first, uint64_t* out) {
    // Every place is written at the next free slot, which advances on truth; stops once `kept`
    // places are written, so the slot never passes the end.
    int64_t w = 0;
    for (int64_t i = 0; i < n && w < kept; ++i) {
        out[w] = first + (uint64_t)i;
        w += element_true(m[i]);
    }
}

int64_t list_true_offsets(const double* m, int64_t n, int64_t step, int64_t* out) {
    int64_t k = 0;
    for (int64_t j = 0; j < n; ++j) {
        out[k] = j * step;
        k += element_true(m[j]);
    }
    return k;
}

void put_true(double* out, const double* m, double v, int64_t n) { at_vector_level<&put_one_body>(out, m, v, n); }

void put_true(double* out, const double* m, const double* v, int64_t n) {
    at_vector_level<&put_each_body>(out, m, v, n);
}

}  // namespace brontel
