#include "sorting/vector_sort.h"

#include <algorithm>
#include <bit>

#include "core/numerics/vector_level.h"
#include "sorting/order.h"
#include "core/stop/stop.h"

namespace brontel::sorting {

namespace vsort {
#if defined(BR_HAVE_X86_KERNELS)
bool sort_avx512(int64_t* v, size_t n, const StopCheck* stop);
bool sort_float_avx512(int64_t* v, size_t n, const StopCheck* stop);
bool sort_avx2(int64_t* v, size_t n, const StopCheck* stop);
bool sort_float_avx2(int64_t* v, size_t n, const StopCheck* stop);
#endif
// std::sort over a may_alias record: the storage may hold doubles read as their bit patterns, and
// std::sort over word64* would work on plain int64_t (a template argument drops the attribute).
struct [[gnu::may_alias]] Word {
    int64_t v;
};
// std::sort is not asked to stop: it runs to its end.
bool sort_scalar(int64_t* v, size_t n, const StopCheck*) {
    auto* w = reinterpret_cast<Word*>(v);
    std::sort(w, w + n, [](const Word& a, const Word& b) { return a.v < b.v; });
    return true;
}
bool sort_float_scalar(int64_t* v, size_t n, const StopCheck*) {
    auto* d = reinterpret_cast<double*>(v);
    std::sort(d, d + n);  // no NaN: < is a strict weak order
    return true;
}
}  // namespace vsort

namespace {

using SortFn = bool (*)(int64_t*, size_t, const StopCheck*);
using FloatSortFn = bool (*)(int64_t*, size_t, const StopCheck*);

// The sorts of one level: of integers, and of doubles without NaN (read as word64).
struct SortKernels {
    SortFn integers;
    FloatSortFn floats;
};

constexpr PerLevel<SortKernels> kSortKernels = BR_PER_LEVEL((SortKernels{vsort::sort_scalar, vsort::sort_float_scalar}),
                                                              (SortKernels{vsort::sort_avx2, vsort::sort_float_avx2}),
                                                              (SortKernels{vsort::sort_avx512, vsort::sort_float_avx512}));

const SortKernels& sort_kernels() { return kSortKernels.pick(); }

// One element, its bits counted.
struct Counting {
    int64_t nans = 0, neg_zeros = 0, pos_zeros = 0;
    double operator()(double x) {
        const int64_t b = std::bit_cast<int64_t>(x);
        nans += (b & INT64_MAX) > int64_t(kInfBits);
        neg_zeros += b == INT64_MIN;
        pos_zeros += b == 0;
        return x;
    }
};

[[gnu::always_inline]] inline ValueCounts copy_counting_body(const double* __restrict src, int64_t n,
                                                             double* __restrict out) {
    Counting c;
    for (int64_t i = 0; i < n; ++i) out[i] = c(src[i]);
    return {c.nans, c.neg_zeros, c.pos_zeros};
}

}  // namespace

ValueCounts copy_counting(const double* src, int64_t n, double* out) {
    return at_vector_level<&copy_counting_body>(src, n, out);
}

[[gnu::always_inline]] inline void from_total_order_keys_body(word64* k, int64_t n) {
    for (int64_t i = 0; i < n; ++i) k[i] = total_order_bits(k[i]);
}
void from_total_order_keys(word64* k, int64_t n) {
    return at_vector_level<&from_total_order_keys_body>(k, n);
}

const StopCheck kStopRequested{[](void*) { return pool::stop_requested(); }, nullptr};

bool sort_int64(word64* v, size_t n, const StopCheck* stop) { return sort_kernels().integers(v, n, stop); }

// The vector sorts read the doubles as word64; the scalar one sorts them as doubles.
bool sort_numbers(double* v, size_t n, const StopCheck* stop) {
    return sort_kernels().floats(reinterpret_cast<int64_t*>(v), n, stop);
}

}  // namespace brontel::sorting
