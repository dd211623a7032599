// Arrays read in logical order, and mask compaction.
#pragma once

#include <cstdint>
#include <optional>

#include "core/array.h"
#include "core/error.h"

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

// A mask value is true when it is not equal to 0.0 (so NaN is true and -0.0 false).
inline int64_t count_true(const double* m, int64_t n) {
    int64_t c = 0;
    for (int64_t i = 0; i < n; ++i) c += !(m[i] == 0.0);
    return c;
}

// out[k++] = src[i] for each i < n with a true m[i]; `out` holds exactly that many elements.
// Every element is written and the cursor advanced by the mask value, so the loop has no branch
// to mispredict; it stops at the last true position, the write after it having no room.
inline void compact_true(const double* src, const double* m, int64_t n, double* out) {
    int64_t last = n - 1;
    while (last >= 0 && m[last] == 0.0) --last;
    int64_t k = 0;
    for (int64_t i = 0; i <= last; ++i) {
        out[k] = src[i];
        k += !(m[i] == 0.0);
    }
}

// The same for the two parts of a complex array in one pass.
inline void compact_true2(const double* re, const double* im, const double* m, int64_t n, double* out_re,
                          double* out_im) {
    int64_t last = n - 1;
    while (last >= 0 && m[last] == 0.0) --last;
    int64_t k = 0;
    for (int64_t i = 0; i <= last; ++i) {
        out_re[k] = re[i];
        out_im[k] = im[i];
        k += !(m[i] == 0.0);
    }
}

}  // namespace brontel::indexing
