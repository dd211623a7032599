// The file functions (NPY, NPZ, delimited text) and their shared pieces on the interpreter side.
#pragma once

#include <Python.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/array.h"
#include "core/binding.h"
#include "core/error.h"
#include "io/file.h"
#include "io/npy.h"

namespace brontel {

Result<None_t> save_npy(std::string_view filename, const NdArray& a);
Result<NdArray> load_npy(std::string_view filename);
Result<None_t> savez_npz(std::string_view filename, PyObject* arrays, PyObject* names);
Result<PyObject*> load_npz(std::string_view filename);
Result<None_t> save_text(std::string_view filename, const NdArray& a, std::string_view fmt, std::string_view delimiter);
Result<NdArray> load_text(std::string_view filename, std::optional<std::string_view> delimiter, uint64_t skiprows);

namespace io {

// ValueError with the failure's text after `prefix` (MemoryError with the text alone for an
// allocation failure).
ErrorValue to_error(const IoError& e, const char* prefix = "");

// Hands the real elements of `a` in logical row-major order, as little-endian binary64, to
// sink(const void*, size_t) -> bool: a row-major array straight from its storage, any other in
// blocks of a bounded buffer.
template <class Sink>
bool for_each_element_block(const Array& a, Sink&& sink) {
    const int64_t n = a.size();
    if (n == 0) return true;
    if (std::endian::native == std::endian::little && a.is_row_major())
        return sink(static_cast<const void*>(a.base()), (size_t)n * sizeof(double));
    constexpr size_t kCap = 8192;
    double buf[kCap];
    size_t len = 0;
    bool ok = true;
    for_each_line(a.base(), a.shape(), a.strides(), [&](const double* p, int64_t cnt, int64_t s) {
        for (int64_t i = 0; i < cnt && ok; ++i) {
            buf[len++] = p[i * s];
            if (len == kCap) {
                to_little_endian(buf, len);
                ok = sink(static_cast<const void*>(buf), len * sizeof(double));
                len = 0;
            }
        }
    });
    if (ok && len) {
        to_little_endian(buf, len);
        ok = sink(static_cast<const void*>(buf), len * sizeof(double));
    }
    return ok;
}

// The array a header's shape describes, its elements for the caller to fill in storage order from
// base(): row-major, or column-major for a `fortran_order` stream, so that the values keep their
// places. "ShapeError/Overflow" when the product of the non-zero lengths does not fit, MemoryError
// "Unable to allocate an array of <count> elements" when it cannot be allocated.
Result<Array> array_for_shape(const std::optional<std::vector<uint64_t>>& dims, bool fortran_order);

}  // namespace io
}  // namespace brontel
