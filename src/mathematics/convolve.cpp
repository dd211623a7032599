// convolve, correlate and the mathematics group's polymul(a1, a2): the direct linear convolution
// of two flattened sequences, on the calling thread.
#include <cstdint>
#include <string>
#include <utility>

#include "core/numerics/vector_level.h"
#include "mathematics/mathematics.h"
#include "statistics/axis_plan.h"
#include "core/stop/stop.h"

namespace brontel::math {
namespace {

// Element k of the full convolution is ((0 + a[i0]*v[k-i0]) + a[i0+1]*v[k-i0-1]) + ..., i
// increasing, each product rounded before it is added. Only the elements [first, end) are formed
// (out[0] is element first), each from all of its products in that order, so a cut of the full
// result has the bits it would have had. Row i adds a[i] * v[j] to element i + j.

// Row i alone: no element receives two products of one row, so the loop over j runs several j at once.
inline void add_row(double ai, int64_t i, const double* __restrict v, int64_t m, double* __restrict out, int64_t first,
                    int64_t end) {
    const int64_t j0 = first > i ? first - i : 0;
    const int64_t j1 = end - i < m ? end - i : m;
    if (j1 <= j0) return;
    double* o = out + (i + j0 - first);
    const double* w = v + j0;
    for (int64_t j = 0; j < j1 - j0; ++j) o[j] = o[j] + ai * w[j];
}

// Rows i .. i+r-1 for the elements [p0, p1), one element at a time.
inline void add_rows_each(const double* a, int64_t i, int64_t r, const double* v, int64_t m, double* out, int64_t first,
                          int64_t p0, int64_t p1) {
    for (int64_t p = p0; p < p1; ++p) {
        double s = out[p - first];
        for (int64_t q = i; q < i + r; ++q) {
            const int64_t j = p - q;
            if (j >= 0 && j < m) s = s + a[q] * v[j];
        }
        out[p - first] = s;
    }
}

// Four rows at a time: where all four reach an element, it takes their products in row order and
// is read and written once for the four. Their first and last three elements go one by one. A
// signal may stop it every 256 rows (core/stop/stop.h), the elements then unfinished.
[[gnu::always_inline]] inline void accumulate_body(const double* a, int64_t n, const double* __restrict v, int64_t m,
                                                   double* __restrict out, int64_t first, int64_t count) {
    for (int64_t k = 0; k < count; ++k) out[k] = 0.0;
    const int64_t end = first + count;
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        if (i % 256 == 0 && i > 0 && pool::stop_requested()) return;
        const int64_t lo = first > i ? first : i, hi = end < i + 3 + m ? end : i + 3 + m;
        const int64_t c0 = first > i + 3 ? first : i + 3, c1 = end < i + m ? end : i + m;
        if (c0 >= c1) {
            add_rows_each(a, i, 4, v, m, out, first, lo, hi);
            continue;
        }
        add_rows_each(a, i, 4, v, m, out, first, lo, c0);
        const double a0 = a[i], a1 = a[i + 1], a2 = a[i + 2], a3 = a[i + 3];
        const double* w = v + (c0 - i - 3);  // element c0 + t takes a0*w[t+3], a1*w[t+2], a2*w[t+1], a3*w[t]
        double* o = out + (c0 - first);
        for (int64_t t = 0; t < c1 - c0; ++t) o[t] = (((o[t] + a0 * w[t + 3]) + a1 * w[t + 2]) + a2 * w[t + 1]) + a3 * w[t];
        add_rows_each(a, i, 4, v, m, out, first, c1, hi);
    }
    for (; i < n; ++i) add_row(a[i], i, v, m, out, first, end);
}
void accumulate(const double* a, int64_t n, const double* __restrict v, int64_t m, double* __restrict out,
                int64_t first, int64_t count) {
    return at_vector_level<&accumulate_body>(a, n, v, m, out, first, count);
}

// The full convolution row by row, a zero a[i] adding nothing at all (polymul).
[[gnu::always_inline]] inline void accumulate_nonzero_rows_body(const double* a, int64_t n, const double* __restrict v,
                                                                int64_t m, double* __restrict out, int64_t count) {
    for (int64_t k = 0; k < count; ++k) out[k] = 0.0;
    for (int64_t i = 0; i < n; ++i)
        if (a[i] != 0.0) add_row(a[i], i, v, m, out, 0, count);
}
void accumulate_nonzero_rows(const double* a, int64_t n, const double* __restrict v, int64_t m, double* __restrict out,
                             int64_t count) {
    return at_vector_level<&accumulate_nonzero_rows_body>(a, n, v, m, out, count);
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
    if (__builtin_add_overflow(n, m - 1, &l)) return vector_allocation_error((uint64_t)n + (uint64_t)(m - 1));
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
    pool::StopScope scope;
    accumulate(a, n, v, m, out.base(), first, count);
    BR_TRY(scope.status());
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
    if (m > 0 && !r.ptr()) return scratch_allocation_error((uint64_t)m);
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
    if (full > 0) accumulate_nonzero_rows(as.ptr, n, vs.ptr, m, out.base(), full);
    return NdArray(std::move(out));
}

}  // namespace brontel::math
