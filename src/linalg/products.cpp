// matmul, dot, inner and vdot. Every product of matrices and vectors goes through blas.h; the
// sums that the functions fix themselves (inner of two vectors, vdot) add one product at a time
// in index order from -0.0, so an empty sum is -0.0.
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

// The imaginary part of an operand, or zeros of its shape held in `zeros`.
Result<View> imag_view(const NdArray& x, Array& zeros) {
    if (x.imag) return x.imag->view();
    BR_ASSIGN(zeros, Array::empty(x.shape(), /*zeroed=*/true));
    return zeros.view();
}

// The complex product from four real products: re = Ar.Br - Ai.Bi, im = Ar.Bi + Ai.Br, each pair
// combined element by element as soon as both are there.
template <class Product>
Result<NdArray> assemble(const View& ar, const View& ai, const View& br, const View& bi, Product&& product) {
    BR_ASSIGN(Array re, product(ar, br));
    {
        BR_ASSIGN(Array t, product(ai, bi));
        double* r = re.base();
        const double* q = t.base();
        for (int64_t i = 0, n = re.size(); i < n; ++i) r[i] = r[i] - q[i];
    }
    BR_ASSIGN(Array im, product(ar, bi));
    {
        BR_ASSIGN(Array t, product(ai, br));
        double* r = im.base();
        const double* q = t.base();
        for (int64_t i = 0, n = im.size(); i < n; ++i) r[i] = r[i] + q[i];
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
    auto product = [&](const View& x, const View& y) -> Result<Array> {
        BR_ASSIGN(Array out, Array::empty(shape));
        BR_TRY(blas::gemm(x, y, out.base()));
        return out;
    };
    Array copy_re, copy_im, zeros_a, zeros_b;
    BR_ASSIGN(View ar, stacked_rows(a.data.view(), copy_re));
    if (!a.is_complex() && !b.is_complex()) {
        BR_ASSIGN(Array out, product(ar, b.data.view()));
        return NdArray(std::move(out));
    }
    BR_ASSIGN(View ai0, imag_view(a, zeros_a));
    BR_ASSIGN(View ai, stacked_rows(ai0, copy_im));
    BR_ASSIGN(View bi, imag_view(b, zeros_b));
    return assemble(ar, ai, b.data.view(), bi, product);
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
    Array zeros_a, zeros_b;
    BR_ASSIGN(View ai, imag_view(a, zeros_a));
    BR_ASSIGN(View bi, imag_view(b, zeros_b));
    return assemble(a.data.view(), ai, b.data.view(), bi, product);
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
