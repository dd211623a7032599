// nancumprod, nan_to_num and trim_zeros: one pass each over the values in logical row-major order.
#include <algorithm>
#include <limits>
#include <string>

#include "core/numerics/vector_level.h"
#include "statistics/axis_plan.h"
#include "statistics/scans.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// NaN becomes `nan`, +inf `posinf`, -inf `neginf`; every other value keeps its bits.
[[gnu::always_inline]] inline void replace_non_finite_body(double* p, int64_t n, double nan, double posinf,
                                                           double neginf) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int64_t i = 0; i < n; ++i) {
        const double x = p[i];
        // Only NaN fails x != x, so NaN is tested first; e.g. with nan = 0, posinf = 9 and neginf
        // = -9, the values [NaN, inf, -inf, 2] become [0, 9, -9, 2].
        p[i] = x != x ? nan : x == inf ? posinf : x == -inf ? neginf : x;
    }
}
void replace_non_finite(double* p, int64_t n, double nan, double posinf, double neginf) {
    return at_vector_level<&replace_non_finite_body>(p, n, nan, posinf, neginf);
}

}  // namespace

Result<NdArray> nancumprod(const NdArray& x, std::optional<int64_t> axis) {
    const Array& d = x.data;
    std::optional<size_t> a;
    if (axis) {
        a = normalize_axis(*axis, d.ndim());
        if (!a) return value_error("axis out of bounds");
    }
    // With an axis the result keeps the input shape; without one the input is flattened to a 1-D
    // result of d.size() elements.
    BR_ASSIGN(Array out, a ? Array::empty(d.shape()) : Array::empty(Shape{d.size()}));
    if (d.size() == 0) return NdArray(std::move(out));
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    // The default plan scans the flattened array as one contiguous lane: one block, inner 1.
    ScanBlocks s{v.ptr, out.base(), 1, d.size(), 1};
    if (a) {
        const LaneGeometry g = lane_geometry(d.shape(), *a);
        s = {v.ptr, out.base(), g.outer, g.len, g.inner};
    }
    // NaN elements are stepped over, so a lane of only NaN gives 1 at every position.
    scan_serial(RunningNanProduct{}, s);
    return NdArray(std::move(out));
}

Result<NdArray> nan_to_num(const NdArray& x, double nan, std::optional<double> posinf, std::optional<double> neginf) {
    constexpr double largest = std::numeric_limits<double>::max();
    const Array& d = x.data;
    BR_ASSIGN(Array out, Array::empty(d.shape()));
    // The copy puts the values in row-major order, so the replacement pass runs over contiguous
    // storage.
    d.copy_to_row_major(out.base());
    // Infinities become the largest finite double, with its sign, unless the caller gives a value.
    replace_non_finite(out.base(), out.size(), nan, posinf.value_or(largest), neginf.value_or(-largest));
    return NdArray(std::move(out));
}

Result<NdArray> trim_zeros(const NdArray& filt, std::string_view trim) {
    // As NumPy: "f", "b", "fb" or "bf" in either case; any other text names no end to trim.
    std::string lower(trim);
    // Only ASCII letters are lowered, whatever the locale; e.g. "FB" becomes "fb" and passes,
    // while "fbf" is refused.
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "fb" && lower != "bf" && lower != "f" && lower != "b")
        return value_error("unexpected character(s) in `trim`: '" + lower + "'");
    const Array& d = filt.data;
    // Values are read in row-major order, so an input of any shape is trimmed as one flat
    // sequence.
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    const double* p = v.ptr;
    const int64_t n = d.size();
    int64_t front = 0, back = n;
    if (lower.find('f') != std::string::npos)
        while (front < n && p[front] == 0.0) ++front;
    if (lower.find('b') != std::string::npos)
        while (back > front && p[back - 1] == 0.0) --back;
    BR_ASSIGN(Array out, Array::empty(Shape{back - front}));
    std::copy(p + front, p + back, out.base());
    return NdArray(std::move(out));
}

}  // namespace brontel::stats
