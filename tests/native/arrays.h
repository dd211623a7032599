// Arrays of the native test programs: operands laid over storage with any strides and offset, and
// their elements read back in logical order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/record/array.h"

#include "check.h"

namespace brontel::native {

// An array of `shape` and `strides` over storage of `storage` elements, storage element i holding
// value(i), its element with all indices 0 at `offset`.
template <class Value>
Array strided_over(int64_t storage, Shape shape, Strides strides, int64_t offset, Value value) {
    Result<Array> a = Array::empty(Shape{storage});
    CHECK(a.ok());
    for (int64_t i = 0; i < storage; ++i) a->base()[i] = value(i);
    a->set_layout(std::move(shape), std::move(strides), offset);
    return std::move(a).value();
}

// The elements in row-major logical order.
inline std::vector<double> logical(const Array& a) {
    std::vector<double> out;
    if (a.size() == 0) return out;
    for_each_line(a.base(), a.shape(), a.strides(), [&](const double* p, int64_t n, int64_t s) {
        for (int64_t i = 0; i < n; ++i) out.push_back(p[i * s]);
    });
    return out;
}

}  // namespace brontel::native
