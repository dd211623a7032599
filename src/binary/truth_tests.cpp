#include "binary/truth_tests.h"

#include <bit>
#include <cmath>

#include "binary/closeness.h"
#include "core/walk/runs.h"
#include "core/walk/mask.h"
#include "core/numerics/vector_level.h"

namespace brontel::binary {
namespace {

// Early exits are taken between blocks, so each block is one branch-free (vectorisable) pass.
constexpr int64_t kBlock = 4096;

// The test of one block of a run; an integer or-reduction, which the compiler vectorises.
template <class Test>
[[gnu::always_inline]] inline bool block_has_body(const double* __restrict p, int64_t n, Test test) {
    int64_t hit = 0;
    for (int64_t j = 0; j < n; ++j) hit |= test(p[j]) ? 1 : 0;
    return hit != 0;
}
template <class Test>
bool block_has(const double* p, int64_t s, int64_t n, Test test) {
    int64_t hit = 0;
    for (int64_t j = 0; j < n; ++j) hit |= test(p[j * s]) ? 1 : 0;
    return hit != 0;
}
template <class Test>
[[gnu::always_inline]] inline bool block_has2_body(const double* __restrict a, const double* __restrict b, int64_t n,
                                                   Test test) {
    int64_t hit = 0;
    for (int64_t j = 0; j < n; ++j) hit |= test(a[j], b[j]) ? 1 : 0;
    return hit != 0;
}
template <class Test>
bool block_has2(const double* a, int64_t sa, const double* b, int64_t sb, int64_t n, Test test) {
    int64_t hit = 0;
    for (int64_t j = 0; j < n; ++j) hit |= test(a[j * sa], b[j * sb]) ? 1 : 0;
    return hit != 0;
}

// `has` is the contiguous block test at the level in force, picked once per call.
template <class Has, class Test>
bool run_has(Has has, const double* p, int64_t s, int64_t n, Test test) {
    for (int64_t i = 0; i < n; i += kBlock) {
        const int64_t m = std::min(kBlock, n - i);
        if (s == 1 ? has(p + i, m, test) : block_has(p + i * s, s, m, test)) return true;
    }
    return false;
}

template <class Has, class Test>
bool pair_has(Has has, const double* a, int64_t sa, const double* b, int64_t sb, int64_t n, Test test) {
    for (int64_t i = 0; i < n; i += kBlock) {
        const int64_t m = std::min(kBlock, n - i);
        if (sa == 1 && sb == 1 ? has(a + i, b + i, m, test) : block_has2(a + i * sa, sa, b + i * sb, sb, m, test))
            return true;
    }
    return false;
}

// Some pair (one element of each array, each array in its own logical order) passes `test`.
template <class Test>
bool some_pair(const Array& a, const Array& b, Test test) {
    const auto has = pick_body<&block_has2_body<Test>>();
    return zip_until(LogicalRuns(a), LogicalRuns(b),
                     [&](const double* pa, int64_t sa, const double* pb, int64_t sb, int64_t n) {
                         return pair_has(has, pa, sa, pb, sb, n, test);
                     });
}

// Some element passes `test`. The answer does not depend on the order, so an array that fills one
// block of memory is read in memory order.
template <class Test>
bool some_element(const Array& a, Test test) {
    if (a.size() == 0) return false;
    const auto has = pick_body<&block_has_body<Test>>();
    if (a.is_one_block()) return run_has(has, a.block_start(), 1, a.size(), test);
    return scan_until(LogicalRuns(a),
                      [&](const double* p, int64_t s, int64_t n) { return run_has(has, p, s, n, test); });
}

constexpr uint64_t kMagnitude = 0x7FFFFFFFFFFFFFFFull;
constexpr uint64_t kInfBits = 0x7FF0000000000000ull;

struct NanTest {
    static double apply(double v) { return v != v ? 1.0 : 0.0; }
};
struct InfTest {
    static double apply(double v) { return (std::bit_cast<uint64_t>(v) & kMagnitude) == kInfBits ? 1.0 : 0.0; }
};
struct FiniteTest {
    static double apply(double v) { return (std::bit_cast<uint64_t>(v) & kMagnitude) < kInfBits ? 1.0 : 0.0; }
};

template <class T>
[[gnu::always_inline]] inline void classify_run_body(const double* __restrict in, double* __restrict out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[i] = T::apply(in[i]);
}
template <class T>
void classify_run(const double* __restrict in, double* __restrict out, int64_t n) {
    return at_vector_level<&classify_run_body<T>>(in, out, n);
}

// A mask over an input that fills one block keeps its strides (mask element k in memory classifies
// input element k in memory); any other input gives a row-major mask in logical order.
template <class T>
Result<NdArray> mask(const NdArray& x) {
    const Array& a = x.data;
    const int64_t n = a.size();
    int64_t low = 0;
    if (is_one_block(a.shape(), a.strides(), &low)) {
        BR_ASSIGN(Array out, Array::empty_strided(a.shape(), a.strides()));
        if (n) classify_run<T>(a.base() + low, out.base() + low, n);
        return NdArray(std::move(out));
    }
    BR_ASSIGN(Array out, Array::empty(a.shape()));
    double* o = out.base();
    for_each_line(a.base(), a.shape(), a.strides(), [&](const double* p, int64_t m, int64_t s) {
        for (int64_t i = 0; i < m; ++i) o[i] = T::apply(p[i * s]);
        o += m;
    });
    return NdArray(std::move(out));
}

}  // namespace

bool all_nonzero(const Array& a) {
    return !some_element(a, [](double v) { return !element_true(v); });
}

bool any_nonzero(const Array& a) {
    return some_element(a, [](double v) { return element_true(v); });
}

bool any_equal_to(const Array& a, double x) {
    return some_element(a, [x](double v) { return v == x; });
}

bool all(const NdArray& a) { return all_nonzero(a.data); }
bool any(const NdArray& a) { return any_nonzero(a.data); }

Result<NdArray> isnan(const NdArray& x) { return mask<NanTest>(x); }
Result<NdArray> isinf(const NdArray& x) { return mask<InfTest>(x); }
Result<NdArray> isfinite(const NdArray& x) { return mask<FiniteTest>(x); }

// Element counts are compared, not shapes; each array is read in its own logical order. Every
// pair must pass isclose's test (NumPy's): a NaN fails, an infinite b passes only against itself.
bool allclose(const NdArray& a, const NdArray& b, double rtol, double atol) {
    if (a.size() != b.size()) return false;
    const IsClose close{rtol, atol};
    return !some_pair(a.data, b.data, [&close](double x, double y) { return !close.holds(x, y); });
}

bool array_equal(const NdArray& a, const NdArray& b) {
    if (a.shape() != b.shape()) return false;
    return !some_pair(a.data, b.data, [](double x, double y) { return !(x == y); });
}

}  // namespace brontel::binary
