// convolve, correlate and the mathematics group's polymul(a1, a2): the direct linear convolution
// of two flattened sequences, on the calling thread.
#include <cstdint>
#include <string>
#include <utility>

#include "core/vector_clones.h"
#include "mathematics/mathematics.h"
#include "statistics/plan.h"

namespace brontel::math {
namespace {

// Element k of the full convolution is ((0 + a[i0]*v[k-i0]) + a[i0+1]*v[k-i0-1]) + ..., i
// increasing. Only the elements [first, first + count) are formed, each from all of its products
// in that order, so a cut of the full result has the bits it would have had. Each product is
// rounded before it is added; no element receives two products of one i, so the loop over j is
// free to run several j at once. `skip_zero_rows`: a zero a[i] adds nothing (polymul).
BR_VECTOR_CLONES void accumulate(const double* a, int64_t n, const double* __restrict v, int64_t m,
                                 double* __restrict out, int64_t first, int64_t count, bool skip_zero_rows) {
    for (int64_t k = 0; k < count; ++k) out[k] = 0.0;
    const int64_t end = first + count;
    for (int64_t i = 0; i < n; ++i) {
        const double ai = a[i];
        if (skip_zero_rows && ai == 0.0) continue;
        const int64_t j0 = first > i ? first - i : 0;
        const int64_t j1 = end - i < m ? end - i : m;
        if (j1 <= j0) continue;
        double* o = out + (i + j0 - first);
        const double* w = v + j0;
        for (int64_t j = 0; j < j1 - j0; ++j) o[j] = o[j] + ai * w[j];
    }
}

enum class Mode { full, same, valid };

Result<Mode> parse_mode(const std::string& mode) {
    if (mode == "full") return Mode::full;
    if (mode == "same") return Mode::same;
    if (mode == "valid") return Mode::valid;
    return value_error("unsupported mode: " + mode);
}

// Length n + m - 1, the full convolution's, as a count of elements.
Result<int64_t> full_length(int64_t n, int64_t m) {
    int64_t l;
    if (__builtin_add_overflow(n, m - 1, &l)) return memory_error();
    return l;
}

Result<Array> vector_of(int64_t count) {
    const int64_t shape[1] = {count};
    return Array::empty(shape);
}

// Both sequences non-empty unless the result is empty: every mode of an empty input, an unknown
// one included, gives an empty result.
Result<Array> convolve_with_mode(const double* a, int64_t n, const double* v, int64_t m, const std::string& mode) {
    if (n == 0 || m == 0) return vector_of(0);
    BR_ASSIGN(Mode md, parse_mode(mode));
    BR_ASSIGN(int64_t full, full_length(n, m));
    int64_t first = 0, count = full;
    if (md == Mode::same) {
        first = (m - 1) / 2;
        count = n;
    } else if (md == Mode::valid) {
        first = (n < m ? n : m) - 1;
        count = (n > m ? n - m : m - n) + 1;
    }
    BR_ASSIGN(Array out, vector_of(count));
    accumulate(a, n, v, m, out.base(), first, count, false);
    return out;
}

}  // namespace

Result<NdArray> convolve(const NdArray& a, const NdArray& v, std::string mode) {
    BR_ASSIGN(stats::RowMajorValues as, stats::row_major_values(a.data));
    BR_ASSIGN(stats::RowMajorValues vs, stats::row_major_values(v.data));
    BR_ASSIGN(Array out, convolve_with_mode(as.ptr, a.size(), vs.ptr, v.size(), mode));
    return NdArray(std::move(out));
}

// The convolution of a with v reversed.
Result<NdArray> correlate(const NdArray& a, const NdArray& v, std::string mode) {
    BR_ASSIGN(stats::RowMajorValues as, stats::row_major_values(a.data));
    const int64_t m = v.size();
    Storage r = Storage::allocate((size_t)m);
    if (m > 0 && !r.ptr()) return memory_error();
    if (m > 0) {
        v.data.copy_to_row_major(r.ptr());
        for (int64_t lo = 0, hi = m - 1; lo < hi; ++lo, --hi) std::swap(r.ptr()[lo], r.ptr()[hi]);
    }
    BR_ASSIGN(Array out, convolve_with_mode(as.ptr, a.size(), r.ptr(), m, mode));
    return NdArray(std::move(out));
}

// The full convolution, a zero of a1 adding nothing at all: 0 * inf leaves no NaN there.
Result<NdArray> polymul(const NdArray& a1, const NdArray& a2) {
    BR_ASSIGN(stats::RowMajorValues as, stats::row_major_values(a1.data));
    BR_ASSIGN(stats::RowMajorValues vs, stats::row_major_values(a2.data));
    const int64_t n = a1.size(), m = a2.size();
    int64_t full = 0;
    if (n > 0 && m > 0) {
        BR_ASSIGN(full, full_length(n, m));
    }
    BR_ASSIGN(Array out, vector_of(full));
    if (full > 0) accumulate(as.ptr, n, vs.ptr, m, out.base(), 0, full, true);
    return NdArray(std::move(out));
}

}  // namespace brontel::math
