// Arrays read in logical order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/walk/mask.h"

namespace brontel::indexing {

// The elements of one part in logical (row-major) order: the storage itself when it is row-major,
// else a row-major copy.
struct Flat {
    const double* p = nullptr;
    std::optional<Array> copy;

    Status read(const Array& a) {
        if (a.is_row_major()) {
            p = a.base();
            return {};
        }
        BR_ASSIGN(Array c, a.to_row_major());
        copy.emplace(std::move(c));
        p = copy->base();
        return {};
    }
};

// The offset of flat row-major position p in an array of this shape and strides.
inline int64_t offset_of(uint64_t p, std::span<const int64_t> shape, std::span<const int64_t> strides) {
    int64_t off = 0;
    for (size_t k = shape.size(); k-- > 0;) {
        const uint64_t n = (uint64_t)shape[k];
        off += (int64_t)(p % n) * strides[k];
        p /= n;
    }
    return off;
}

}  // namespace brontel::indexing
