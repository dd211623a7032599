// Axes and positions along them: axis arguments of the functions that take one, positions that
// count from the end, and a flat row-major position's offset. Each caller keeps its own error
// text; these only answer whether an axis or position lies inside and where elements lie.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brontel {

// The one rule for an axis, or a position along one, that may count from the end: a negative
// value has `n` added once, in unsigned arithmetic, so no input overflows and a value still
// negative after it comes out at 2^63 or above, beyond every length (a caller tests `< n`, or
// `<= n` where one past the end is allowed).
[[gnu::always_inline]] inline uint64_t position_from_end(int64_t v, uint64_t n) {
    return v < 0 ? static_cast<uint64_t>(v) + n : static_cast<uint64_t>(v);
}

// The same rule in signed arithmetic, for positions kept as int64 (an index key's): v + L for
// v < 0 (L >= 0, so no overflow); a value still negative stays negative, which `inside` refuses.
[[gnu::always_inline]] inline int64_t from_end(int64_t v, int64_t L) { return v < 0 ? v + L : v; }
[[gnu::always_inline]] inline bool inside(int64_t j, int64_t L) { return static_cast<uint64_t>(j) < static_cast<uint64_t>(L); }

// The axis in 0..ndim-1, or nullopt.
inline std::optional<size_t> normalize_axis(int64_t axis, size_t ndim) {
    const uint64_t a = position_from_end(axis, ndim);
    if (a >= static_cast<uint64_t>(ndim)) return std::nullopt;
    return static_cast<size_t>(a);
}

// The axis in 0..ndim-1 for the functions whose axis does not count from the end (a negative one
// is refused like one past the last), or nullopt.
inline std::optional<size_t> axis_from_start(int64_t axis, size_t ndim) {
    if (axis < 0 || static_cast<uint64_t>(axis) >= static_cast<uint64_t>(ndim)) return std::nullopt;
    return static_cast<size_t>(axis);
}

// The digits of flat row-major position p over `n` axes of lengths len(0) .. len(n-1), last axis
// first: digit(k, i) for each, i in 0..len(k)-1. Requires p below the lengths' product (no length 0).
template <class Len, class Digit>
[[gnu::always_inline]] inline void for_each_digit(uint64_t p, size_t n, Len len, Digit digit) {
    for (size_t k = n; k-- > 0;) {
        const uint64_t L = static_cast<uint64_t>(len(k));
        digit(k, static_cast<int64_t>(p % L));
        p /= L;
    }
}

// The offset of flat row-major position p in an array of this shape and strides.
[[gnu::always_inline]] inline int64_t offset_of(uint64_t p, std::span<const int64_t> shape,
                                                std::span<const int64_t> strides) {
    int64_t off = 0;
    for_each_digit(p, shape.size(), [&](size_t k) { return shape[k]; },
                   [&](size_t k, int64_t i) { off += i * strides[k]; });
    return off;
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
