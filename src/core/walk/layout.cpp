/*
 * Classes one view's shape and strides into layout flags and a signed vote for GroupLayout:
 * positive leans row-major, negative column-major.
 */
#include "core/walk/layout.h"

#include "core/record/array.h"

namespace brontel {

LayoutClass classify(std::span<const int64_t> shape, std::span<const int64_t> strides) {
    const size_t n = shape.size();
    if (n == 0) return {kAllFlags, 0};
    if (is_row_major(shape, strides)) {
        size_t long_axes = 0;
        for (int64_t d : shape) long_axes += d > 1;
        // With at most one axis longer than 1 the view is in both orders, so it keeps every flag
        // and casts no vote.
        if (n == 1 || long_axes <= 1) return {kAllFlags, 0};
        return {kRowMajor | kLeansRow, 2};
    }
    if (n == 1) return {0, 0};
    if (is_col_major(shape, strides)) return {kColMajor | kLeansCol, -2};
    if (shape[0] >= 2 && strides[0] == 1) return {kLeansCol, -1};
    if (shape[n - 1] >= 2 && strides[n - 1] == 1) return {kLeansRow, 1};
    return {0, 0};
}

}  // namespace brontel
