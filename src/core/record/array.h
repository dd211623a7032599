// The array record. An Array is one n-dimensional block of doubles: shape, element strides
// (signed, counted in elements), owned storage and the position of the element whose indices
// are all 0. NdArray pairs the real part with an optional imaginary part of the same shape.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/record/alloc.h"
#include "core/errors/error.h"
#include "core/record/smallvec.h"

namespace brontel {

using Shape = SmallVec<int64_t, 4>;    // axis lengths, each >= 0, product fits int64
using Strides = SmallVec<int64_t, 4>;  // element strides

// Product of the axis lengths; nullopt when it does not fit int64 (a zero axis makes it 0).
std::optional<int64_t> checked_size(std::span<const int64_t> shape);
Strides row_major_strides(std::span<const int64_t> shape);
Strides col_major_strides(std::span<const int64_t> shape);

// Layout predicates. Length-1 axes may have any stride; empty arrays count as contiguous.
bool is_row_major(std::span<const int64_t> shape, std::span<const int64_t> strides);
bool is_col_major(std::span<const int64_t> shape, std::span<const int64_t> strides);
// The elements occupy one gap-free block of storage in some order of the axes (either sign).
// On success `lowest` receives the (non-positive) element offset of the block's first element
// relative to the element with all indices 0.
bool is_one_block(std::span<const int64_t> shape, std::span<const int64_t> strides, int64_t* lowest = nullptr);

// A non-owning strided view. `base` points at the element whose indices are all 0.
struct View {
    const double* base = nullptr;
    Shape shape;
    Strides strides;

    size_t ndim() const { return shape.size(); }
    int64_t size() const;
};

// The one outer-index stepper: steps idx, the indices of the first `outer` axes of `shape`, to the
// next position in logical order (the last of them fastest), calling move(k, d) for every axis k
// whose index changes, by d: 1, or 1 - shape[k] back to 0 (so the caller's offsets follow; the
// last call is for the axis that advanced). false after the last position (idx is then all 0
// again and every offset back at its start). Always inlined: it runs once per row of the walks.
template <class I, class Move>
[[gnu::always_inline]] inline bool step_outer(I* idx, const I* shape, size_t outer, Move&& move) {
    for (size_t k = outer; k-- > 0;) {
        if (++idx[k] < shape[k]) {
            move(k, I(1));
            return true;
        }
        move(k, I(1) - shape[k]);
        idx[k] = 0;
    }
    return false;
}

// The stepper moving one element pointer.
[[gnu::always_inline]] inline bool next_position(const double*& p, int64_t* idx, const int64_t* shape,
                                                 const int64_t* strides, size_t outer) {
    return step_outer(idx, shape, outer, [&](size_t k, int64_t d) { p += strides[k] * d; });
}

// Visits the elements of a view in logical (row-major index) order, one innermost line at a
// time: fn(const double* p, int64_t n, int64_t stride) for each run of the last axis.
template <class F>
void for_each_line(const double* base, std::span<const int64_t> shape, std::span<const int64_t> strides, F&& fn) {
    const size_t nd = shape.size();
    if (nd == 0) {
        fn(base, int64_t(1), int64_t(1));
        return;
    }
    for (size_t k = 0; k < nd; ++k)
        if (shape[k] == 0) return;
    const int64_t inner = shape[nd - 1], istride = strides[nd - 1];
    if (nd == 1) {
        fn(base, inner, istride);
        return;
    }
    SmallVec<int64_t, 8> idx(nd - 1, 0);
    const double* p = base;
    do fn(p, inner, istride);
    while (next_position(p, idx.data(), shape.data(), strides.data(), nd - 1));
}

class Array {
public:
    Array() = default;
    Array(Array&&) noexcept = default;
    Array& operator=(Array&&) noexcept = default;
    Array(const Array&) = delete;  // copies are explicit (clone) and may fail
    Array& operator=(const Array&) = delete;

    // Uninitialised (or zeroed) row-major array. MemoryError when it cannot be allocated.
    static Result<Array> empty(std::span<const int64_t> shape, bool zeroed = false);
    // Uninitialised array with the given strides, which must describe one gap-free block.
    static Result<Array> empty_strided(std::span<const int64_t> shape, std::span<const int64_t> strides);
    static Result<Array> filled(std::span<const int64_t> shape, double value);
    static Result<Array> scalar(double value);
    // Row-major array holding `values` (size must equal the product of `shape`).
    static Result<Array> from_values(std::span<const int64_t> shape, std::span<const double> values);

    size_t ndim() const { return shape_.size(); }
    int64_t size() const { return size_; }
    const Shape& shape() const { return shape_; }
    const Strides& strides() const { return strides_; }
    int64_t offset() const { return offset_; }
    const Storage& storage() const { return storage_; }
    double* base() { return storage_.ptr() + offset_; }
    const double* base() const { return storage_.ptr() + offset_; }
    View view() const { return View{base(), shape_, strides_}; }

    bool is_row_major() const { return brontel::is_row_major(shape_, strides_); }
    bool is_col_major() const { return brontel::is_col_major(shape_, strides_); }
    bool is_one_block() const { return brontel::is_one_block(shape_, strides_); }
    // Pointer to the lowest element of a one-block array (storage order start).
    const double* block_start() const;

    // Element at a multi-index (unchecked).
    double at(std::span<const int64_t> idx) const;

    // Copy of a whole record: storage copied in storage order, same strides and offset.
    Result<Array> clone() const;
    // Long copies of the forms below go in pieces, between which `stop()` (core/stop/stop.h's
    // question) may end them with ErrorValue::stopped().
    using StopQuestion = bool (*)();
    Result<Array> clone(StopQuestion stop) const;
    // Row-major copy in logical order.
    Result<Array> to_row_major() const { return copy_row_major(view()); }

    // Owned copy of a view: keeps the view's strides when it is one gap-free block,
    // otherwise row-major in logical order.
    static Result<Array> copy_of_view(const View& v, StopQuestion stop = nullptr);
    static Result<Array> copy_row_major(const View& v);

    // Replaces shape/strides (same storage); the caller keeps the invariants.
    void set_layout(Shape shape, Strides strides, int64_t offset);

    // Writes the elements in logical order into `out` (size() doubles).
    void copy_to_row_major(double* out) const;

    // Sets every element to `value`: one linear pass over a gap-free block, else along the strides.
    void fill(double value);

private:
    Shape shape_;
    Strides strides_;
    Storage storage_;
    int64_t offset_ = 0;
    int64_t size_ = 1;
};

struct NdArray {
    Array data;
    std::optional<Array> imag;

    NdArray() = default;
    NdArray(Array d) : data(std::move(d)) {}
    NdArray(Array d, Array i) : data(std::move(d)), imag(std::move(i)) {}
    NdArray(NdArray&&) noexcept = default;
    NdArray& operator=(NdArray&&) noexcept = default;

    bool is_complex() const { return imag.has_value(); }
    const Shape& shape() const { return data.shape(); }
    size_t ndim() const { return data.ndim(); }
    int64_t size() const { return data.size(); }

    Result<NdArray> clone() const;
    Result<NdArray> clone(Array::StopQuestion stop) const;
};

// Transposition shared by the attribute `T` and `transpose(a)`: axes reversed, each part an owned
// copy of the reversed view (so a row-major source gives a column-major result); 0-d and 1-D
// records are copied as they are.
Result<NdArray> transpose_array(const NdArray& a);
// The same, its copies in pieces between which `stop()` may end it (ErrorValue::stopped()).
Result<NdArray> transpose_array_stoppable(const NdArray& a, Array::StopQuestion stop);
// Complex conjugate: real parts copied as they are; imaginary parts with their sign bit flipped,
// in storage order keeping their strides when they form one block. A real record is copied.
Result<NdArray> conjugate_array(const NdArray& a);

}  // namespace brontel
