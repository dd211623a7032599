// Axis arguments of the functions that take one. Each caller keeps its own error text; these
// only answer whether the axis names one of `ndim` axes and where the lanes along it lie.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brontel {

// The one rule for an axis, or a position along one, that may count from the end: a negative
// value has `n` added once, in unsigned arithmetic, so no input overflows and a value still
// negative after it comes out at 2^63 or above, beyond every length (a caller tests `< n`, or
// `<= n` where one past the end is allowed).
inline uint64_t position_from_end(int64_t v, uint64_t n) {
    return v < 0 ? static_cast<uint64_t>(v) + n : static_cast<uint64_t>(v);
}

// The axis in 0..ndim-1, or nullopt.
inline std::optional<size_t> normalize_axis(int64_t axis, size_t ndim) {
    const uint64_t a = position_from_end(axis, ndim);
    if (a >= static_cast<uint64_t>(ndim)) return std::nullopt;
    return static_cast<size_t>(a);
}

// A row-major block seen along axis `a`: `outer` blocks of `len` steps of `inner` elements.
struct LaneGeometry {
    int64_t outer = 1;
    int64_t len = 1;
    int64_t inner = 1;
};

// Requires a < shape.size(). An empty array may have partial products beyond int64 (shape
// (2**62, 2**62, 0)): such a product saturates at INT64_MAX, so a caller that counts results
// with checked arithmetic sees it cannot be held.
inline LaneGeometry lane_geometry(std::span<const int64_t> shape, size_t a) {
    auto mul = [](int64_t x, int64_t y) {
        int64_t r;
        return __builtin_mul_overflow(x, y, &r) ? INT64_MAX : r;
    };
    LaneGeometry g;
    for (size_t k = 0; k < a; ++k) g.outer = mul(g.outer, shape[k]);
    g.len = shape[a];
    for (size_t k = a + 1; k < shape.size(); ++k) g.inner = mul(g.inner, shape[k]);
    return g;
}

}  // namespace brontel
