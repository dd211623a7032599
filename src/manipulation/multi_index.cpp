// ravel_multi_index and unravel_index: coordinates and flat indices read by the integer view of
// an element, place values in signed 64-bit arithmetic after the product of the lengths is known
// to fit.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/numerics/saturate.h"
#include "core/numerics/vector_level.h"
#include "manipulation/manipulation.h"
#include "statistics/axis_plan.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace brontel::manip {
namespace {

enum class Mode { Raise, Wrap, Clip };

Mode select_mode(std::string_view mode) {
    if (mode == "wrap") return Mode::Wrap;
    if (mode == "clip") return Mode::Clip;
    return Mode::Raise;
}

// The product of the non-zero lengths is at most `limit` (by default: fits int64, so every place
// value and every flat index does).
bool lengths_fit(std::span<const uint64_t> dims, int64_t limit = INT64_MAX) {
    int64_t p = 1;
    for (uint64_t d : dims) {
        if (d == 0) continue;
        if (d > (uint64_t)INT64_MAX || __builtin_mul_overflow(p, (int64_t)d, &p) || p > limit) return false;
    }
    return true;
}

// Row-major ("C" exactly): the last axis has place value 1; otherwise the first.
std::vector<int64_t> place_values(std::span<const uint64_t> dims, bool row_major) {
    const size_t n = dims.size();
    std::vector<int64_t> pv(n);
    int64_t acc = 1;
    for (size_t i = 0; i < n; ++i) {
        const size_t k = row_major ? n - 1 - i : i;
        pv[k] = acc;
        acc *= (int64_t)dims[k];  // a zero length makes the further ones 0; the product fits
    }
    return pv;
}

// flat[j] += c_j * place for the coordinates of one axis (d >= 1 in wrap and clip mode). Raise
// mode: true when a coordinate lies outside 0 .. d - 1 (it adds nothing).
template <Mode M>
bool add_coordinates(int64_t* flat, const double* coords, int64_t points, uint64_t d, int64_t place) {
    bool bad = false;
    for (int64_t j = 0; j < points; ++j) {
        int64_t c = saturating_to_int64(coords[j]);
        if constexpr (M == Mode::Raise) {
            const bool ok = (uint64_t)c < d;
            bad |= !ok;
            c = ok ? c : 0;
        } else if constexpr (M == Mode::Wrap) {
            if ((uint64_t)c >= d) {  // no division for a coordinate in range
                c %= (int64_t)d;
                if (c < 0) c += (int64_t)d;
            }
        } else {
            c = c < 0 ? 0 : (uint64_t)c >= d ? (int64_t)d - 1 : c;
        }
        flat[j] += c * place;
    }
    return bad;
}

}  // namespace

namespace {

// The same in doubles, for index spaces up to 2^53 (every coordinate, place value and sum exact):
// the integer view of an element is its truncation, NaN read as 0. Raise mode returns true when a
// coordinate lies outside 0 .. d - 1 (it adds nothing).
template <Mode M>
bool add_exact_scalar(double* flat, const double* coords, int64_t j, int64_t points, double d, double place) {
    bool bad = false;
    for (; j < points; ++j) {
        const double x = coords[j];
        double c = x == x ? std::trunc(x) : 0.0;
        if constexpr (M == Mode::Raise) {
            const bool ok = c >= 0.0 && c < d;
            bad |= !ok;
            c = ok ? c : 0.0;
        } else {
            c = c < 0.0 ? 0.0 : c >= d ? d - 1.0 : c;
        }
        flat[j] += c * place;
    }
    return bad;
}

#if defined(BR_HAVE_X86_KERNELS)
// Four coordinates at a time; the comparisons are quiet ones, so the compiler's scalar loop
// (which must not compare a NaN with an ordered compare) is not what limits the speed.
template <Mode M>
BR_TARGET_AVX2 bool add_exact_avx2(double* flat, const double* coords, int64_t points, double d,
                                   double place) {
    const __m256d zero = _mm256_setzero_pd(), dv = _mm256_set1_pd(d), last = _mm256_set1_pd(d - 1.0);
    const __m256d pv = _mm256_set1_pd(place);
    __m256d bad = zero;
    int64_t j = 0;
    for (; j + 4 <= points; j += 4) {
        const __m256d x = _mm256_loadu_pd(coords + j);
        __m256d c = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        c = _mm256_andnot_pd(_mm256_cmp_pd(x, x, _CMP_UNORD_Q), c);  // NaN: 0
        __m256d add;
        if constexpr (M == Mode::Raise) {
            const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(c, zero, _CMP_GE_OQ), _mm256_cmp_pd(c, dv, _CMP_LT_OQ));
            bad = _mm256_or_pd(bad, _mm256_xor_pd(ok, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
            add = _mm256_and_pd(ok, _mm256_mul_pd(c, pv));
        } else {
            add = _mm256_mul_pd(_mm256_min_pd(_mm256_max_pd(c, zero), last), pv);
        }
        _mm256_storeu_pd(flat + j, _mm256_add_pd(_mm256_loadu_pd(flat + j), add));
    }
    const bool any = _mm256_movemask_pd(bad) != 0;
    return add_exact_scalar<M>(flat, coords, j, points, d, place) || any;
}
#endif

template <Mode M>
bool add_exact_portable(double* flat, const double* coords, int64_t points, double d, double place) {
    return add_exact_scalar<M>(flat, coords, 0, points, d, place);
}

// add_exact(flat, coords, points, d, place) for the coordinates of one axis, in raise or clip mode.
using AddExact = bool (*)(double* flat, const double* coords, int64_t points, double d, double place);
template <Mode M>
constexpr PerLevel<AddExact> kAddExact = BR_PER_LEVEL(add_exact_portable<M>, add_exact_avx2<M>, add_exact_avx2<M>);

}  // namespace

Result<NdArray> ravel_multi_index(std::vector<NdArray> multi_index, SizeList dims,
                                  std::string_view mode, std::string_view order) {
    if (multi_index.empty()) return value_error("ravel_multi_index: multi_index must not be empty");
    const Mode md = select_mode(mode);
    const size_t n = multi_index.size();
    const int64_t points = multi_index[0].size();
    if (points > 0) {
        if (n > dims.size()) return value_error("ravel_multi_index: more coordinate arrays than dims");
        for (size_t k = 1; k < n; ++k)
            if (multi_index[k].size() < points)
                return value_error("ravel_multi_index: coordinate array shorter than the first");
        if (md != Mode::Raise)
            for (size_t k = 0; k < n; ++k)
                if (dims[k] == 0) return value_error("ravel_multi_index: cannot wrap or clip on an axis of length 0");
    }
    if (!lengths_fit(dims)) return shape_error(ShapeErrorKind::Overflow);
    const std::vector<int64_t> pv = place_values(dims, order == "C");

    bool all_0d = true;
    for (const NdArray& c : multi_index) all_0d = all_0d && c.ndim() == 0;
    BR_ASSIGN(Array out, all_0d ? Array::empty(Shape{}) : Array::empty(Shape{points}));
    if (points == 0) return NdArray(std::move(out));
    if (md != Mode::Wrap && lengths_fit(dims, int64_t(1) << 53)) {
        // Every index below 2^53: the sums are exact in doubles, and the loops vectorise.
        double* o = out.base();
        std::fill_n(o, points, 0.0);
        const AddExact add = md == Mode::Raise ? kAddExact<Mode::Raise>.pick() : kAddExact<Mode::Clip>.pick();
        bool bad = false;
        for (size_t k = 0; k < n; ++k) {
            BR_ASSIGN(stats::RowMajorValues c, stats::row_major_values(multi_index[k].data));
            bad |= add(o, c.ptr, points, (double)dims[k], (double)pv[k]);
        }
        if (bad) return value_error("invalid entry in coordinates array");
        return NdArray(std::move(out));
    }
    // Axis by axis into 64-bit sums; an invalid coordinate in raise mode adds nothing and fails
    // the call (every invalid coordinate reports the same text, wherever it lies).
    std::unique_ptr<int64_t[]> flat(new (std::nothrow) int64_t[(size_t)points]());
    if (!flat) return scratch_allocation_error((uint64_t)points);
    bool bad = false;
    for (size_t k = 0; k < n; ++k) {
        BR_ASSIGN(stats::RowMajorValues c, stats::row_major_values(multi_index[k].data));
        switch (md) {
            case Mode::Raise: bad |= add_coordinates<Mode::Raise>(flat.get(), c.ptr, points, dims[k], pv[k]); break;
            case Mode::Wrap: add_coordinates<Mode::Wrap>(flat.get(), c.ptr, points, dims[k], pv[k]); break;
            case Mode::Clip: add_coordinates<Mode::Clip>(flat.get(), c.ptr, points, dims[k], pv[k]); break;
        }
    }
    if (bad) return value_error("invalid entry in coordinates array");
    double* o = out.base();
    for (int64_t j = 0; j < points; ++j) o[j] = (double)flat[j];
    return NdArray(std::move(out));
}

Result<std::vector<NdArray>> unravel_index(const NdArray& indices, SizeList shape, std::string_view order) {
    const int64_t count = indices.size();
    if (count > 0)
        for (uint64_t d : shape)
            if (d == 0) return value_error("unravel_index: shape entries must be at least 1");
    const Shape out_shape = indices.ndim() == 0 ? Shape{} : Shape{count};
    std::vector<NdArray> out;
    out.reserve(shape.size());
    for (size_t a = 0; a < shape.size(); ++a) {
        BR_ASSIGN(Array r, Array::empty(out_shape));
        out.emplace_back(std::move(r));
    }
    if (count == 0) return out;
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(indices.data));
    const bool row_major = order == "C";
    const size_t nd = shape.size();
    // A flat index outside the array has no coordinates (a remainder would give another
    // element's, or negative ones). A size beyond int64 holds every index.
    int64_t size = 1;
    const bool bounded = lengths_fit(shape);
    if (bounded)
        for (uint64_t d : shape) size *= (int64_t)d;
    for (int64_t j = 0; j < count; ++j) {
        const int64_t u = saturating_to_int64(in.ptr[j]);
        if (u < 0 || (bounded && u >= size))
            return value_error("index " + std::to_string(u) + " is out of bounds for array with size " +
                               std::to_string(bounded ? size : INT64_MAX));
    }
    if (shape.empty()) return out;  // only index 0 gets here
    for (int64_t j = 0; j < count; ++j) {
        int64_t u = saturating_to_int64(in.ptr[j]);
        for (size_t i = 0; i < nd; ++i) {
            const size_t a = row_major ? nd - 1 - i : i;
            const uint64_t d = shape[a];
            int64_t c;
            if (d > (uint64_t)INT64_MAX) {  // beyond every index: the index is the coordinate
                c = u;
                u = 0;
            } else {
                c = u % (int64_t)d;  // d >= 1: no INT64_MIN / -1
                u /= (int64_t)d;
            }
            out[a].data.base()[j] = (double)c;
        }
    }
    return out;
}

}  // namespace brontel::manip
