// ravel_multi_index and unravel_index: coordinates and flat indices read by the integer view of
// an element, place values in signed 64-bit arithmetic after the product of the lengths is known
// to fit.
#include <vector>

#include "core/saturate.h"
#include "manipulation/manipulation.h"
#include "statistics/plan.h"

namespace brontel::manip {
namespace {

enum class Mode { Raise, Wrap, Clip };

Mode select_mode(std::string_view mode) {
    if (mode == "wrap") return Mode::Wrap;
    if (mode == "clip") return Mode::Clip;
    return Mode::Raise;
}

// The product of the non-zero lengths fits int64, so every place value does.
bool lengths_fit(std::span<const uint64_t> dims) {
    int64_t p = 1;
    for (uint64_t d : dims) {
        if (d == 0) continue;
        if (d > (uint64_t)INT64_MAX || __builtin_mul_overflow(p, (int64_t)d, &p)) return false;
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

}  // namespace

Result<NdArray> ravel_multi_index(std::vector<NdArray> multi_index, std::vector<uint64_t> dims,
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
    std::vector<stats::RowMajorValues> coords;
    coords.reserve(n);
    for (const NdArray& c : multi_index) {
        all_0d = all_0d && c.ndim() == 0;
        BR_ASSIGN(stats::RowMajorValues v, stats::row_major_values(c.data));
        coords.push_back(std::move(v));
    }
    BR_ASSIGN(Array out, all_0d ? Array::empty(Shape{}) : Array::empty(Shape{points}));
    double* o = out.base();
    for (int64_t j = 0; j < points; ++j) {
        int64_t flat = 0;
        for (size_t k = 0; k < n; ++k) {
            int64_t c = saturating_to_int64(coords[k].ptr[j]);
            const int64_t d = (int64_t)dims[k];  // below 2^63 when it is used
            switch (md) {
                case Mode::Raise:
                    if (c < 0 || (uint64_t)c >= dims[k]) return value_error("invalid entry in coordinates array");
                    break;
                case Mode::Wrap:
                    c %= d;  // d >= 1
                    if (c < 0) c += d;
                    break;
                case Mode::Clip:
                    c = c < 0 ? 0 : c >= d ? d - 1 : c;
                    break;
            }
            flat += c * pv[k];
        }
        o[j] = (double)flat;
    }
    return NdArray(std::move(out));
}

Result<std::vector<NdArray>> unravel_index(const NdArray& indices, std::vector<uint64_t> shape, std::string_view order) {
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
    if (count == 0 || shape.empty()) return out;
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(indices.data));
    const bool row_major = order == "C";
    const size_t nd = shape.size();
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
