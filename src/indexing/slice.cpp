// Slices along the first axis: ndarray.__getitem_slice__ copies the selected items,
// ndarray.__setitem_slice__ writes a value broadcast to them. The slice means what it means for a
// Python sequence of the first axis's length.
#include <cstring>

#include "core/record/move.h"
#include "core/numerics/vector_level.h"
#include "indexing/access.h"
#include "indexing/key.h"
#include "manipulation/views.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace brontel::indexing {
namespace {

View slice_axis0_view(const Array& part, const SliceItem& s, int64_t count) {
    return manip::sub_range(part.view(), 0, s.start, count, s.step);
}

// d[2i] = v for i < n (a 1-D slice with step 2 set to one value).
void fill_every_other_portable(double* d, int64_t n, double v) {
    for (int64_t i = 0; i < n; ++i) d[2 * i] = v;
}

// The same, two places per vector: the element between them is written back as it was, which
// only the holder of the array's exclusive borrow may do; the last vector ends at the last place.
// Aligned so that its loop stays within one 64-byte block wherever the linker puts it: a loop
// crossing one took half again as long on a million-element fill.
#if defined(BR_HAVE_X86_KERNELS)
BR_TARGET_AVX2 [[gnu::aligned(64)]] void fill_every_other_avx2(double* d, int64_t n, double v) {
    const __m256d vv = _mm256_set1_pd(v);
    int64_t i = 0;
    for (; i + 3 <= n; i += 2) _mm256_storeu_pd(d + 2 * i, _mm256_blend_pd(_mm256_loadu_pd(d + 2 * i), vv, 0x5));
    for (; i < n; ++i) d[2 * i] = v;
}
#endif

using FillEveryOther = void (*)(double* d, int64_t n, double v);
constexpr PerLevel<FillEveryOther> kFillEveryOther =
        BR_PER_LEVEL(fill_every_other_portable, fill_every_other_avx2, fill_every_other_avx2);

// A one-element value written to a slice view.
void fill_slice(const View& t, double v) {
    double* d = const_cast<double*>(t.base);
    if (t.shape.size() == 1 && t.shape[0] > 2 && (t.strides[0] == 2 || t.strides[0] == -2)) {
        const int64_t n = t.shape[0];
        kFillEveryOther.pick()(t.strides[0] > 0 ? d : d - 2 * (n - 1), n, v);
        return;
    }
    fill_elements(d, t.shape, t.strides, v);
}

ErrorValue not_a_slice(PyObject* py_slice) { return with_note(type_mismatch_error(py_slice, "slice"), "py_slice"); }

}  // namespace

Result<Array> slice_copy_1d(const Array& x, int64_t start, int64_t step, int64_t count) {
    BR_ASSIGN(Array out, Array::empty({&count, 1}));
    if (count == 0) return out;
    const int64_t st = x.strides()[0] * step;
    const double* src = x.base() + start * x.strides()[0];
    double* d = out.base();
    if (st == 1) {
        std::memcpy(d, src, (size_t)count * sizeof(double));
    } else {
        for (int64_t i = 0; i < count; ++i) d[i] = src[i * st];
    }
    return out;
}

Result<NdArray> getitem_slice(const NdArray& a, PyObject* py_slice) {
    if (!PySlice_Check(py_slice)) return not_a_slice(py_slice);
    if (a.ndim() == 0) return index_error("Scalar array does not support slicing");
    BR_ASSIGN(SliceItem s, read_slice(py_slice, a.shape()[0]));
    const int64_t c = slice_count(s);
    if (a.ndim() == 1) {
        BR_ASSIGN(Array d, slice_copy_1d(a.data, s.start, s.step, c));
        if (!a.imag) return NdArray(std::move(d));
        BR_ASSIGN(Array im, slice_copy_1d(*a.imag, s.start, s.step, c));
        return NdArray(std::move(d), std::move(im));
    }
    BR_ASSIGN(Array d, Array::copy_row_major(slice_axis0_view(a.data, s, c)));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array im, Array::copy_row_major(slice_axis0_view(*a.imag, s, c)));
    return NdArray(std::move(d), std::move(im));
}

Status setitem_slice(NdArray& a, PyObject* py_slice, PyObject* value) {
    if (!PySlice_Check(py_slice)) return not_a_slice(py_slice);
    AssignValue v;
    BR_TRY(coerce_assign_value(value, v));
    if (a.ndim() == 0) return index_error("Scalar array does not support item assignment");
    // The value is read in place unless Python code (an __index__ of a slice field) runs first.
    if (!plain_slice(py_slice)) BR_TRY(v.detach());
    BR_ASSIGN(SliceItem s, read_slice(py_slice, a.shape()[0]));
    const int64_t c = slice_count(s);
    const View target = slice_axis0_view(a.data, s, c);
    // Checked before the array changes: a refused value leaves it as it was.
    std::optional<View> re = manip::stretch(v.re, target.shape);
    if (!re) return value_error("Cannot broadcast value to slice shape");
    std::optional<View> im;
    if (v.complex) im = manip::stretch(v.im, target.shape);
    if (v.complex && !a.imag) {
        BR_ASSIGN(Array zeros, Array::empty(a.shape(), true));
        a.imag.emplace(std::move(zeros));
    }
    // A value of one element is a fill: its one value is read once.
    auto write = [&](const View& t, const View& part) {
        if (v.count == 1) fill_slice(t, *part.base);
        else move_elements(part, const_cast<double*>(t.base), t.strides);
    };
    write(target, *re);
    if (a.imag) {
        const View t = slice_axis0_view(*a.imag, s, c);
        if (im) write(t, *im);
        else fill_slice(t, 0.0);
    }
    return {};
}

}  // namespace brontel::indexing
