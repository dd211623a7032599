// Reading the buffer of objects whose tolist gives exactly the values of that buffer: exact
// numpy.ndarray, memoryview and array.array with a plain numeric format.
#pragma once

#include <Python.h>

#include <cstdint>

#include "core/record/array.h"

namespace brontel {

enum class BufferKind { floating, integer, boolean, complex };

class BufferData {
public:
    BufferData() = default;
    BufferData(const BufferData&) = delete;
    BufferData& operator=(const BufferData&) = delete;
    ~BufferData() {
        if (held_) PyBuffer_Release(&view_);
    }

    // true when `o` is one of the objects above and its buffer has a format read here; false
    // (no error set) for anything else, which keeps the tolist road.
    bool open(PyObject* o);

    BufferKind kind() const { return kind_; }
    bool is_complex() const { return kind_ == BufferKind::complex; }
    int64_t size() const { return size_; }
    // The buffer's shape, every axis: an empty buffer keeps the axes after its zero-length one,
    // which its tolist result would lose.
    Shape shape() const;
    // The values in logical order (size() doubles each); `im` may be null for a real kind.
    void copy(double* re, double* im) const;

private:
    enum class Elem : uint8_t { f64, f32, f16, i8, i16, i32, i64, u8, u16, u32, u64, b8, c64, c128, cld };
    Py_buffer view_{};
    bool held_ = false;
    Elem elem_ = Elem::f64;
    BufferKind kind_ = BufferKind::floating;
    int64_t size_ = 0;
};

}  // namespace brontel
