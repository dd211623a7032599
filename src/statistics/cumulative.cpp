// Running sums and products: the methods cumsum and cumprod, and nancumsum.
#include "statistics/axis_plan.h"
#include "statistics/scans.h"
#include "statistics/statistics.h"

namespace brontel::stats {
namespace {

// The axis of a running scan: none (the flattened array), or one of the array's axes.
Result<std::optional<size_t>> scan_axis(const Array& d, std::optional<int64_t> axis, const char* text) {
    if (!axis) return std::optional<size_t>();
    auto a = normalize_axis(*axis, d.ndim());
    if (!a) return value_error(text);
    return std::optional<size_t>(*a);
}

Shape scan_shape(const Array& d, std::optional<size_t> a) {
    if (a) return d.shape();
    return Shape{d.size()};
}

ScanBlocks blocks_of(const Array& d, std::optional<size_t> a, const double* in, double* out) {
    if (!a) return {in, out, 1, d.size(), 1};
    const LaneGeometry g = lane_geometry(d.shape(), *a);
    return {in, out, g.outer, g.len, g.inner};
}

// One part scanned into a new row-major array, which is the row-major copy of the part with the
// running values written over it. Blocks go to the default pool when there are two or more.
template <class R>
Result<Array> running_part(const Array& d, std::optional<size_t> a) {
    BR_ASSIGN(Array out, Array::empty(scan_shape(d, a)));
    if (d.size() == 0) return out;
    const double* in = d.base();
    if (!d.is_row_major()) {
        d.copy_to_row_major(out.base());
        in = out.base();
    }
    const ScanBlocks s = blocks_of(d, a, in, out.base());
    if (a) BR_TRY(scan_on_default_pool(R{}, s));
    else scan_serial(R{}, s);
    return out;
}

// Both parts, each with the interpreter lock released while it is copied and scanned.
template <class R>
Result<NdArray> running_method(const NdArray& x, std::optional<int64_t> axis) {
    BR_ASSIGN(std::optional<size_t> a, scan_axis(x.data, axis, "Axis out of bounds"));
    BR_ASSIGN(Array re, without_gil([&] { return running_part<R>(x.data, a); }));
    if (!x.imag) return NdArray(std::move(re));
    BR_ASSIGN(Array im, without_gil([&] { return running_part<R>(*x.imag, a); }));
    return NdArray(std::move(re), std::move(im));
}

// The complex running product on the calling thread: (p, q) from (1, 0), each of the four
// products taken on its own before the difference and the sum.
Result<NdArray> complex_product(const NdArray& x, std::optional<size_t> a) {
    const Array& dr = x.data;
    BR_ASSIGN(Array re, Array::empty(scan_shape(dr, a)));
    BR_ASSIGN(Array im, Array::empty(scan_shape(dr, a)));
    if (dr.size() == 0) return NdArray(std::move(re), std::move(im));
    double* pr = re.base();
    double* pi = im.base();
    dr.copy_to_row_major(pr);
    x.imag->copy_to_row_major(pi);
    const ScanBlocks s = blocks_of(dr, a, nullptr, nullptr);
    const int64_t block = s.len * s.inner;
    if (block == 0) return NdArray(std::move(re), std::move(im));
    for (int64_t o = 0; o < s.outer; ++o) {
        double* br = pr + o * block;
        double* bi = pi + o * block;
        for (int64_t e = 0; e < block; ++e) {
            // Element e of the block is lane k = e % inner at j = e / inner; its accumulator is
            // the lane's previous element (the start value for j = 0).
            const double p = e < s.inner ? 1.0 : br[e - s.inner];
            const double q = e < s.inner ? 0.0 : bi[e - s.inner];
            const double xr = br[e], xi = bi[e];
            br[e] = p * xr - q * xi;
            bi[e] = q * xr + p * xi;
        }
    }
    return NdArray(std::move(re), std::move(im));
}

}  // namespace

Result<NdArray> cumsum(const NdArray& x, std::optional<int64_t> axis) {
    return running_method<RunningSum>(x, axis);
}

Result<NdArray> cumprod(const NdArray& x, std::optional<int64_t> axis) {
    if (!x.imag) return running_method<RunningProduct>(x, axis);
    BR_ASSIGN(std::optional<size_t> a, scan_axis(x.data, axis, "Axis out of bounds"));
    return complex_product(x, a);
}

Result<NdArray> nancumsum(const NdArray& x, std::optional<int64_t> axis) {
    const Array& d = x.data;
    BR_ASSIGN(std::optional<size_t> a, scan_axis(d, axis, "axis out of bounds"));
    BR_ASSIGN(Array out, Array::empty(scan_shape(d, a)));
    if (d.size() == 0) return NdArray(std::move(out));
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    scan_serial(RunningNanSum{}, blocks_of(d, a, v.ptr, out.base()));
    return NdArray(std::move(out));
}

}  // namespace brontel::stats
