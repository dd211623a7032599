// polyder_rs and polyint_rs. Repeating m passes over a growing or shrinking vector costs
// O(m * (L + m)); each output coefficient is instead carried through its own chain of operations,
// the same operations in the same order as the passes would apply, so the values are identical.
// A chain that reaches 0, an infinity or NaN cannot change any more and stops there; every finite
// value gets there within a few hundred steps, so the cost is O((L + m) * min(m, ~300)).
#include <cmath>

#include "poly/coefficients.h"
#include "poly/poly.h"

namespace brontel::poly {
namespace {

inline bool settled(double v) { return v == 0.0 || !std::isfinite(v); }

Result<Array> vector_of(uint64_t n) {
    if (n > (uint64_t)INT64_MAX) return vector_allocation_error(n);
    const int64_t shape[1] = {(int64_t)n};
    return Array::empty(shape);
}

}  // namespace

Result<NdArray> polyder_rs(const NdArray& coef, uint64_t m) {
    const Coeffs c = coefficients(coef);
    const uint64_t L = c.size();
    if (m == 0 || L == 0) return vector_result(c);  // an empty vector has no derivative to take
    if (m >= L) return vector_result({0.0});          // the constant's derivative, then [0.0] again
    // Pass t (1..m) multiplies the coefficient at i by the count L - t - i.
    BR_ASSIGN(Array out, vector_of(L - m));
    double* d = out.base();
    for (uint64_t i = 0; i < L - m; ++i) {
        double v = c[i];
        for (uint64_t t = 1; t <= m && !settled(v); ++t) v = (double)(L - t - i) * v;
        d[i] = v;
    }
    return NdArray(std::move(out));
}

Result<NdArray> polyint_rs(const NdArray& coef, uint64_t m, double k) {
    const Coeffs c = coefficients(coef);
    const uint64_t L = c.size();
    if (m == 0) return vector_result(c);
    uint64_t total;
    if (__builtin_add_overflow(L, m, &total)) return vector_allocation_error((unsigned __int128)L + m);
    BR_ASSIGN(Array out, vector_of(total));
    double* d = out.base();
    // Pass t (1..m) divides the coefficient at j by its length minus j: c[j] meets L - j,
    // L - j + 1, ..., L - j + m - 1.
    for (uint64_t j = 0; j < L; ++j) {
        double v = c[j];
        for (uint64_t t = 0; t < m && !settled(v); ++t) v = v / (double)(L - j + t);
        d[j] = v;
    }
    // The k appended at pass t is divided by 1, 2, ..., m - t: every such chain is a prefix of
    // one sequence k, k/1, (k/1)/2, ..., so the m constants cost m divisions in all.
    double p = k;
    for (uint64_t s = 0; s < m; ++s) {
        if (s > 0 && !settled(p)) p = p / (double)s;
        d[L + m - 1 - s] = p;
    }
    return NdArray(std::move(out));
}

}  // namespace brontel::poly
