// matmul, dot, inner and vdot. Every product of matrices and vectors goes through blas.h; the
// sums that the functions fix themselves (inner of two vectors, vdot) add one product at a time
// in index order from -0.0, so an empty sum is -0.0.
#include <algorithm>

#include "formatting/number_text.h"
#include "linalg/blas.h"
#include "linalg/linalg.h"
#include "linalg/small.h"

namespace brontel::linalg {
namespace {

ErrorValue shapes_error(const char* head, const NdArray& a, const NdArray& b) {
    return value_error(head + shape_text(a.shape()) + " and " + shape_text(b.shape()));
}

// Real product of two views of 1 or 2 axes whose inner lengths agree: a new row-major array of
// shape (), (n), (m) or (m, n).
Result<Array> product(const View& a, const View& b) {
    if (a.ndim() == 1 && b.ndim() == 1) {
        BR_ASSIGN(double s, blas::dot(a, b));
        return Array::scalar(s);
    }
    if (a.ndim() == 1) {  // (k) x (k, n): every column of b against a
        const int64_t shape[1] = {b.shape[1]};
        BR_ASSIGN(Array out, Array::empty(shape));
        BR_TRY(blas::gemv(blas::transposed(b), a, out.base()));
        return out;
    }
    if (b.ndim() == 1) {
        const int64_t shape[1] = {a.shape[0]};
        BR_ASSIGN(Array out, Array::empty(shape));
        BR_TRY(blas::gemv(a, b, out.base()));
        return out;
    }
    const int64_t shape[2] = {a.shape[0], b.shape[1]};
    BR_ASSIGN(Array out, Array::empty(shape));
    BR_TRY(blas::gemm(a, b, out.base()));
    return out;
}

int64_t checked_mul(int64_t x, int64_t y, bool& overflow) {
    int64_t r = 0;
    if (__builtin_mul_overflow(x, y, &r)) overflow = true;
    return r;
}

// The complex product of a (..., M rows, k) and b (k, N), the result of `shape`. The four real
// products Ar.Br, Ar.Bi, Ai.Br and Ai.Bi are the four blocks of one product of the stacked parts,
// [Ar; Ai] (2M x k) times [Br Bi] (k x 2N), a missing imaginary part stacked as zeros (so that
// 0 * inf still gives NaN); then re = Ar.Br - Ai.Bi and im = Ar.Bi + Ai.Br element by element. One
// library call instead of four: its threads are woken and joined once.
Result<NdArray> complex_product(const NdArray& a, const NdArray& b, const Shape& shape) {
    BR_ASSIGN(Array re, Array::empty(shape));
    BR_ASSIGN(Array im, Array::empty(shape));
    if (re.size() == 0) return NdArray(std::move(re), std::move(im));
    const int64_t k = b.shape()[0];
    const int64_t n = b.ndim() == 2 ? b.shape()[1] : 1;
    const int64_t m = re.size() / n;  // rows of a, its leading axes merged
    bool overflow = false;
    const int64_t rows2 = checked_mul(m, 2, overflow), cols2 = checked_mul(n, 2, overflow);
    checked_mul(rows2, cols2, overflow);
    checked_mul(rows2, k, overflow);
    checked_mul(k, cols2, overflow);
    if (overflow) return allocation_error_to("stack the parts of a complex product");

    const int64_t sa[2] = {rows2, k}, sb[2] = {k, cols2}, sc[2] = {rows2, cols2};
    BR_ASSIGN(Array as, Array::empty(sa));
    BR_ASSIGN(Array bs, Array::empty(sb));
    BR_ASSIGN(Array c, Array::empty(sc));
    double* pa = as.base();
    a.data.copy_to_row_major(pa);
    if (a.imag) a.imag->copy_to_row_major(pa + m * k);
    else std::fill_n(pa + m * k, m * k, 0.0);
    double* pb = bs.base();
    const Array& br = b.data;
    for (int64_t t = 0; t < k; ++t) {
        double* row = pb + t * cols2;
        const double* x = br.base() + t * br.strides()[0];
        const double* y = b.imag ? b.imag->base() + t * b.imag->strides()[0] : nullptr;
        const int64_t sx = b.ndim() == 2 ? br.strides()[1] : 0;
        const int64_t sy = b.imag && b.ndim() == 2 ? b.imag->strides()[1] : 0;
        for (int64_t j = 0; j < n; ++j) row[j] = x[j * sx];
        for (int64_t j = 0; j < n; ++j) row[n + j] = y ? y[j * sy] : 0.0;
    }
    BR_TRY(blas::gemm(as.view(), bs.view(), c.base()));

    const double* pc = c.base();
    double* r = re.base();
    double* q = im.base();
    for (int64_t i = 0; i < m; ++i) {
        const double* top = pc + i * cols2;             // Ar.Br | Ar.Bi
        const double* bottom = pc + (m + i) * cols2;    // Ai.Br | Ai.Bi
        for (int64_t j = 0; j < n; ++j) {
            r[i * n + j] = top[j] - bottom[n + j];
            q[i * n + j] = top[n + j] + bottom[j];
        }
    }
    return NdArray(std::move(re), std::move(im));
}

// The leading axes and the row axis of a stack (s1, ..., m, k) merged into one: a (B*m, k) view
// when the strides allow it, else a view of a row-major copy held in `copy`.
Result<View> stacked_rows(const View& x, Array& copy) {
    const size_t nd = x.ndim();
    int64_t rows = 1, row_stride = x.shape[nd - 1];
    bool mergeable = true, first = true;
    for (size_t i = 0; i + 1 < nd; ++i) {
        rows *= x.shape[i];
        if (x.shape[i] == 1) continue;
        if (!first && row_stride != x.strides[i] * x.shape[i]) mergeable = false;
        row_stride = x.strides[i];
        first = false;
    }
    const int64_t k = x.shape[nd - 1];
    if (mergeable || rows == 0) return View{x.base, Shape{rows, k}, Strides{row_stride, x.strides[nd - 1]}};
    BR_ASSIGN(copy, Array::copy_row_major(x));
    return View{copy.base(), Shape{rows, k}, Strides{k, 1}};
}

// A stack (s1, ..., m, k) times one matrix (k, n): one (B*m, k) x (k, n) product.
Result<NdArray> stack_product(const NdArray& a, const NdArray& b) {
    Shape shape = a.shape();
    shape.back() = b.shape()[1];
    if (a.is_complex() || b.is_complex()) return complex_product(a, b, shape);
    Array copy;
    BR_ASSIGN(View rows, stacked_rows(a.data.view(), copy));
    BR_ASSIGN(Array out, Array::empty(shape));
    BR_TRY(blas::gemm(rows, b.data.view(), out.base()));
    return NdArray(std::move(out));
}

// In index order from -0.0: one product and one addition per step.
double ordered_sum(const double* x, int64_t sx, const double* y, int64_t sy, int64_t n) {
    double s = -0.0;
    for (int64_t i = 0; i < n; ++i) s = s + x[i * sx] * y[i * sy];
    return s;
}

}  // namespace

Result<NdArray> matmul(const NdArray& a, const NdArray& b) {
    const size_t na = a.ndim(), nb = b.ndim();
    const bool plain = (na == 1 || na == 2) && (nb == 1 || nb == 2);
    if (!plain && !(na >= 3 && nb == 2)) return shapes_error("Unsupported shapes for matmul: ", a, b);
    if (a.shape()[na - 1] != b.shape()[0]) return shapes_error("Incompatible shapes for matmul: ", a, b);
    if (!plain) return stack_product(a, b);
    if (!a.is_complex() && !b.is_complex()) {
        BR_ASSIGN(Array out, product(a.data.view(), b.data.view()));
        return NdArray(std::move(out));
    }
    Shape shape;
    if (na == 2) shape.push_back(a.shape()[0]);
    if (nb == 2) shape.push_back(b.shape()[1]);
    return complex_product(a, b, shape);
}

Result<NdArray> dot(const NdArray& a, const NdArray& b) {
    const size_t na = a.ndim(), nb = b.ndim();
    if ((na != 1 && na != 2) || (nb != 1 && nb != 2)) return shapes_error("Unsupported shapes for dot product: ", a, b);
    if (a.shape()[na - 1] != b.shape()[0]) return shapes_error("Incompatible shapes for dot product: ", a, b);
    BR_ASSIGN(Array out, product(a.data.view(), b.data.view()));
    return NdArray(std::move(out));
}

Result<NdArray> inner(const NdArray& a, const NdArray& b) {
    const size_t na = a.ndim(), nb = b.ndim();
    if (na == 1 && nb == 1) {
        if (a.shape()[0] != b.shape()[0]) return shapes_error("Incompatible shapes for inner product: ", a, b);
        const double s = ordered_sum(a.data.base(), a.data.strides()[0], b.data.base(), b.data.strides()[0],
                                     a.shape()[0]);
        BR_ASSIGN(Array out, Array::scalar(s));
        return NdArray(std::move(out));
    }
    if (na == 2 && nb == 2) {
        if (a.shape()[1] != b.shape()[1]) return shapes_error("Incompatible shapes for inner product: ", a, b);
        BR_ASSIGN(Array out, product(a.data.view(), blas::transposed(b.data.view())));
        return NdArray(std::move(out));
    }
    return shapes_error("Unsupported shapes for inner product: ", a, b);
}

Result<double> vdot(const NdArray& a, const NdArray& b) {
    const int64_t n = a.size();
    if (n != b.size()) {
        std::string m = "vdot requires same number of elements: ";
        append_integer(m, n);
        m += " vs ";
        append_integer(m, b.size());
        return value_error(std::move(m));
    }
    // Elements are paired by their row-major position, whatever the two shapes.
    Array ca, cb;
    const double* x = a.data.base();
    const double* y = b.data.base();
    if (!a.data.is_row_major()) {
        BR_ASSIGN(ca, a.data.to_row_major());
        x = ca.base();
    }
    if (!b.data.is_row_major()) {
        BR_ASSIGN(cb, b.data.to_row_major());
        y = cb.base();
    }
    return ordered_sum(x, 1, y, 1, n);
}

}  // namespace brontel::linalg
