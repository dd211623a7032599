#include "creation/ranges.h"

#include <cmath>
#include <cstring>

namespace brontel {
namespace {

// A length that no array can have fails before anything is computed.
Result<Array> empty_1d(uint64_t n) {
    if (n > (uint64_t)INT64_MAX) return memory_error();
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

}  // namespace

Result<NdArray> arange(double start, double stop, double step) {
    if (step == 0) return value_error("Step cannot be zero");
    uint64_t bound = saturating_count((stop - start) / step);
    BR_ASSIGN(Array a, empty_1d(bound));
    double* out = a.base();
    const bool up = step > 0;
    uint64_t n = 0;
    for (; n < bound; ++n) {
        double v = (double)n * step + start;
        if (up ? !(v < stop) : !(v > stop)) break;
        out[n] = v;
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
    const double step = (stop - start) / (double)(endpoint ? num - 1 : num);
    for (uint64_t i = 0; i < num; ++i) out[i] = (double)i * step + start;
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
    BR_ASSIGN(Array a, empty_1d(num));
    double* out = a.base();
    if (num == 1) {
        out[0] = start;
        return NdArray(std::move(a));
    }
    // No sign or zero checks: a negative or zero end makes every value NaN through the logarithm.
    const double ls = std::log(start), le = std::log(stop);
    const double step = (le - ls) / (double)(num - 1);
    for (uint64_t i = 0; i < num; ++i) out[i] = std::exp((double)i * step + ls);
    return NdArray(std::move(a));
}

}  // namespace brontel
