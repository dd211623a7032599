// The grid constructors eye (ones on one diagonal of a zero matrix), meshgrid (each 1-D input
// repeated along the other axes of the common grid, in "xy" or "ij" axis order) and
// _arange_arrays (one 0, 1, ..., n-1 array per length of a shape).
#include <algorithm>
#include <vector>

#include "creation/filled.h"
#include "creation/ranges.h"
#include "core/record/axis.h"
#include "core/record/system_memory.h"
#include "searching/searching.h"

namespace brontel {

Result<NdArray> eye(uint64_t n, std::optional<uint64_t> m_opt, int32_t k) {
    const uint64_t m = m_opt.value_or(n);
    // A shape that no array can have (an axis or a product beyond the signed 64-bit range) is
    // refused like any allocation that cannot be made.
    if (n > (uint64_t)INT64_MAX || m > (uint64_t)INT64_MAX) {
        const uint64_t shape[2] = {n, m};
        return allocation_error(shape);
    }
    const int64_t rows = (int64_t)n, cols = (int64_t)m;
    const int64_t shape[2] = {rows, cols};
    BR_ASSIGN(Array a, zeros_for_scatter(shape));
    if (a.size() == 0) return NdArray(std::move(a));
    // Element (i, j) is 1 where j - i = k; only the rows that meet the diagonal are visited.
    // Both extents are at most 2^59 here (the storage exists), so no sum below overflows.
    double* p = a.base();
    const int64_t first_row = k >= 0 ? 0 : -(int64_t)k;
    const int64_t last_row = std::min(rows, cols - (int64_t)k);  // exclusive
    for (int64_t i = first_row; i < last_row; ++i) p[i * cols + (i + k)] = 1.0;
    return NdArray(std::move(a));
}

Result<PyObject*> meshgrid(VarArgs args, std::string_view indexing) {
    const bool ij = indexing == "ij";  // any other text selects "xy"
    const Py_ssize_t n = args.size();
    if (n == 0) return value_error("Need at least one array");

    std::vector<Array> inputs;
    inputs.reserve((size_t)n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* o = args[i];
        if (!is_ndarray(o)) return type_mismatch_error(o, "ndarray");
        BR_ASSIGN(SharedBorrow borrow, SharedBorrow::take(o));
        const Array& d = ndarray_of(o).data;
        if (d.ndim() != 1) return value_error("All inputs must be 1-D arrays");
        // Read in index order whatever the strides (a reversed input is valid).
        BR_ASSIGN(Array copy, Array::copy_row_major(d.view()));
        inputs.push_back(std::move(copy));
    }

    Shape shape((size_t)n, 0);
    for (Py_ssize_t i = 0; i < n; ++i) shape[(size_t)i] = inputs[(size_t)i].size();
    if (!ij && n >= 2) std::swap(shape[0], shape[1]);
    const auto size = checked_size(shape);
    if (!size) return allocation_error(shape);
    // Every output holds all the elements and a shape and strides of n axes. Many short inputs ask
    // for as many outputs of as many axes: what they need together is refused before the first is
    // built, not found missing once the memory that is there has been filled output by output.
    const uint64_t per_output_elements = (uint64_t)*size + 2 * (uint64_t)n;
    uint64_t total_bytes;
    if (__builtin_mul_overflow(per_output_elements, (uint64_t)n * sizeof(double), &total_bytes) ||
        total_bytes > memory_and_swap())
        return allocation_error_to("hold " + std::to_string(n) + " arrays of " + std::to_string(*size) + " elements each");

    std::vector<NdArray> outputs;
    outputs.reserve((size_t)n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        size_t axis = (size_t)i;
        if (!ij && n >= 2 && i < 2) axis = 1 - axis;
        BR_ASSIGN(Array out, Array::empty(shape));
        if (out.size() > 0) {
            const auto [outer, len, inner] = lane_geometry(shape, axis);
            const double* src = inputs[(size_t)i].base();
            double* dst = out.base();
            for (int64_t o = 0; o < outer; ++o) {
                if (inner == 1) {  // the input laid along the last axis: whole rows at once
                    std::copy_n(src, len, dst);
                    dst += len;
                    continue;
                }
                for (int64_t j = 0; j < len; ++j, dst += inner) std::fill_n(dst, inner, src[j]);
            }
        }
        outputs.emplace_back(std::move(out));
    }

    PyObject* tuple = PyTuple_New(n);
    if (!tuple) return take_current_error();
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* a = new_ndarray_object(std::move(outputs[(size_t)i]));
        if (!a) {
            Py_DECREF(tuple);
            return take_current_error();
        }
        PyTuple_SET_ITEM(tuple, i, a);
    }
    return tuple;
}

// A length whose array cannot be allocated is a MemoryError; arrays made so far are released.
Result<PyObject*> arange_arrays(PyObject* shape) {
    BR_ASSIGN(Shape dims, extract_shape(shape));
    // Arrays that together need more than the machine holds are refused before the first is
    // filled (each may fit where all of them cannot).
    uint64_t total = 0;
    for (int64_t d : dims)
        if (__builtin_add_overflow(total, (uint64_t)d, &total))
            return allocation_error_to("hold arrays of more than 18446744073709551615 elements together");
    if (total > memory_and_swap() / sizeof(double))
        return allocation_error_to("hold arrays of " + std::to_string(total) + " elements together");
    std::vector<Array> arrays;
    arrays.reserve(dims.size());
    for (int64_t d : dims) {
        const int64_t len[1] = {d};
        BR_ASSIGN(Array a, Array::empty(len));
        double* p = a.base();
        for (int64_t i = 0; i < d; ++i) p[i] = double(i);
        arrays.push_back(std::move(a));
    }
    return searching::wrap_arrays(std::move(arrays), true);
}

}  // namespace brontel
