// Arrays read in logical order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/record/array.h"
#include "core/record/axis.h"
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

}  // namespace brontel::indexing
