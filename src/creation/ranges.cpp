#include "creation/ranges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brontel {
namespace {

// A length that no array can have fails before anything is computed.
Result<Array> empty_1d(uint64_t n) {
    if (n > (uint64_t)INT64_MAX) return vector_allocation_error(n);
    const int64_t shape[1] = {(int64_t)n};
    return Array::empty(shape);
}

// Ceiling of t as an unsigned count: NaN and negative values give 0, values beyond the range
// the largest count.
uint64_t saturating_count(double t) {
    double c = std::ceil(t);
    if (!(c > 0)) return 0;
    if (c >= 18446744073709551616.0) return UINT64_MAX;
    return (uint64_t)c;
}

// out[i] = i * step + start: a rounded product, then a rounded sum. The index is converted
// through a 32-bit block offset so the loop vectorises; base + j is exact below 2^53.
void fill_affine(double* out, uint64_t n, double step, double start) {
    constexpr uint64_t kBlock = uint64_t(1) << 20;
    for (uint64_t base = 0; base < n; base += kBlock) {
        const int32_t m = (int32_t)std::min(kBlock, n - base);
        const double db = (double)base;
        double* o = out + base;
        for (int32_t j = 0; j < m; ++j) o[j] = (db + (double)j) * step + start;
    }
}

}  // namespace

Result<NdArray> arange(double start, double stop, double step) {
    if (step == 0) return value_error("Step cannot be zero");
    uint64_t bound = saturating_count((stop - start) / step);
    BR_ASSIGN(Array a, empty_1d(bound));
    double* out = a.base();
    fill_affine(out, bound, step, start);
    // The values never decrease along a positive step (nor increase along a negative one), so
    // the values that pass the test against stop form a prefix: the first failure ends it.
    uint64_t n = bound;
    if (step > 0) {
        while (n > 0 && !(out[n - 1] < stop)) --n;
    } else {
        while (n > 0 && !(out[n - 1] > stop)) --n;
    }
    if (n == bound) return NdArray(std::move(a));
    // Rounding ended the sequence early: keep exactly the values produced.
    BR_ASSIGN(Array exact, empty_1d(n));
    if (n) std::memcpy(exact.base(), out, n * sizeof(double));
    return NdArray(std::move(exact));
}

Result<Array> linspace_values(double start, double stop, uint64_t num, bool endpoint) {
    if (num == 0) return value_error("Number of samples must be positive");
    BR_ASSIGN(Array a, empty_1d(num));
    double* out = a.base();
    if (num == 1) {
        out[0] = start;
        return a;
    }
    const double count = (double)(endpoint ? num - 1 : num);
    const double step = (stop - start) / count;
    if (std::isinf(step) && std::isfinite(start) && std::isfinite(stop)) {
        // stop - start overflows (-1e308 to 1e308): the values are twice those of the halved
        // ends, so no step is infinite (which gave NaN for the first value, 0 * inf); kept
        // between the ends, which a rounding beside the largest double could pass.
        const double half = (stop * 0.5 - start * 0.5) / count;
        const double lo = std::fmin(start, stop), hi = std::fmax(start, stop);
        for (uint64_t i = 0; i < num; ++i)
            out[i] = std::fmin(std::fmax(2.0 * ((double)i * half + start * 0.5), lo), hi);
        return a;
    }
    fill_affine(out, num, step, start);
    return a;
}

Result<NdArray> linspace(double start, double stop, uint64_t num, bool endpoint) {
    BR_ASSIGN(Array a, linspace_values(start, stop, num, endpoint));
    return NdArray(std::move(a));
}

Result<NdArray> logspace(double start, double stop, uint64_t num, double base) {
    BR_ASSIGN(Array a, linspace_values(start, stop, num, true));
    double* p = a.base();
    for (int64_t i = 0; i < a.size(); ++i) p[i] = std::pow(base, p[i]);
    return NdArray(std::move(a));
}

Result<NdArray> geomspace(double start, double stop, uint64_t num) {
    if (num == 0) return value_error("Number of samples must be positive");
    // No geometric sequence reaches zero; one between ends of opposite signs has no real terms,
    // and those come out NaN through the logarithm. Two negative ends give the sequence of their
    // magnitudes, negated.
    if (num > 1 && (start == 0 || stop == 0)) return value_error("Geometric sequence cannot include zero");
    BR_ASSIGN(Array a, empty_1d(num));
    double* out = a.base();
    if (num == 1) {
        out[0] = start;
        return NdArray(std::move(a));
    }
    const double sign = start < 0 && stop < 0 ? -1.0 : 1.0;
    const double ls = std::log(sign * start), le = std::log(sign * stop);
    const double step = (le - ls) / (double)(num - 1);
    fill_affine(out, num, step, ls);
    for (uint64_t i = 0; i < num; ++i) out[i] = sign * std::exp(out[i]);
    return NdArray(std::move(a));
}

}  // namespace brontel
