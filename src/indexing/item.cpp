// Item access and assignment: the subscription slots of ndarray (integer items along the first
// axis, boolean lists and masks over the flattened array), the value conversion every assignment
// shares, and getitem_scalar.
#include <cstring>

#include "binary/complex.h"
#include "core/binding/pyint.h"
#include "creation/construct.h"
#include "indexing/access.h"
#include "indexing/advice.h"
#include "indexing/flat.h"
#include "indexing/key.h"
#include "core/stop/stop.h"

namespace brontel::indexing {
namespace {

void set_view(View& v, const Array& a) {
    v.base = a.base();
    v.shape = a.shape();
    v.strides = a.strides();
}

void set_scalar(AssignValue& out, double re, double im, bool complex) {
    out.scalar[0] = re;
    out.scalar[1] = im;
    out.re = View{&out.scalar[0], {}, {}};
    out.im = View{&out.scalar[1], {}, {}};
    out.complex = complex;
    out.count = 1;
}

// Views of an array's parts (read in place while `out` holds whatever keeps them alive).
void set_parts(AssignValue& out, const NdArray& a) {
    set_view(out.re, a.data);
    out.complex = a.is_complex();
    if (out.complex) set_view(out.im, *a.imag);
    out.count = a.size();
}

// Exact lists and tuples have no float conversion: trying one only makes an error to drop.
bool lacks_float(PyObject* o) { return PyList_CheckExact(o) || PyTuple_CheckExact(o) || is_ndarray(o); }

}  // namespace

Status AssignValue::detach() {
    if (!in_place) return {};
    NdArray copy;
    BR_ASSIGN(copy.data, Array::copy_of_view(re));
    if (complex) {
        BR_ASSIGN(Array i, Array::copy_of_view(im));
        copy.imag.emplace(std::move(i));
    }
    owned.emplace(std::move(copy));
    set_parts(*this, *owned);
    borrow.reset();
    in_place = false;
    return {};
}

Status coerce_assign_value(PyObject* value, AssignValue& out) {
    if (PyFloat_CheckExact(value)) {
        set_scalar(out, PyFloat_AS_DOUBLE(value), 0.0, false);
        return {};
    }
    // A complex number is read as one before any float conversion: it may have one (NumPy's complex
    // scalars do) that would drop the imaginary part. One of another kind than complex is read
    // through complex().
    if (!PyComplex_Check(value) && !lacks_float(value)) {
        BR_ASSIGN(const binary::Number n, binary::number_kind(value));
        if (n.kind == binary::Number::Real) {
            set_scalar(out, n.value, 0.0, false);
            return {};
        }
        if (n.kind == binary::Number::Complex) {
            BR_ASSIGN(const Py_complex z, other_complex_value(value));
            set_scalar(out, z.real, z.imag, true);
            return {};
        }
    }
    if (PyComplex_Check(value)) {
        const double re = PyComplex_RealAsDouble(value);
        if (re == -1.0 && PyErr_Occurred()) return take_current_error();
        const double im = PyComplex_ImagAsDouble(value);
        if (im == -1.0 && PyErr_Occurred()) return take_current_error();
        set_scalar(out, re, im, true);
        return {};
    }
    if (is_ndarray(value)) {
        auto b = SharedBorrow::take(value);
        if (b.ok()) {
            out.borrow = std::move(b).value();
            out.in_place = true;
            set_parts(out, ndarray_of(value));
            return {};
        }
    }
    BR_ASSIGN(FlatComplex flat, flatten_complex_data(value));
    auto n = checked_size(flat.shape);
    if (!n) return shape_error(ShapeErrorKind::Overflow);
    if ((uint64_t)*n != flat.real.size()) return shape_error(ShapeErrorKind::IncompatibleShape);
    out.flat_re = std::move(flat.real);
    out.re = View{out.flat_re.data(), flat.shape, row_major_strides(flat.shape)};
    out.complex = flat.has_complex;
    if (out.complex) {
        out.flat_im = std::move(flat.imag);
        out.im = View{out.flat_im.data(), flat.shape, out.re.strides};
    }
    out.count = *n;
    return {};
}

void copy_prefix(const View& v, double* out, int64_t n) {
    if (n <= 0) return;
    if (is_row_major(v.shape, v.strides)) {
        std::memcpy(out, v.base, (size_t)n * sizeof(double));
        return;
    }
    int64_t left = n;
    for_each_line(v.base, v.shape, v.strides, [&](const double* p, int64_t len, int64_t s) {
        const int64_t m = len < left ? len : left;
        for (int64_t i = 0; i < m; ++i) *out++ = p[i * s];
        left -= m;
    });
}

void assign_row_values(double* storage, int64_t offset, int64_t L, const View& part) {
    const int64_t count = part.size();
    copy_prefix(part, storage + offset, L < count ? L : count);
}

namespace {

PyObject* number_object(const NdArray& a, int64_t offset_re, int64_t offset_im) {
    const double re = a.data.base()[offset_re];
    if (!a.imag) return PyFloat_FromDouble(re);
    return PyComplex_FromDoubles(re, a.imag->base()[offset_im]);
}

// Item i of an array of two or more axes, copied.
Result<NdArray> item_copy(const NdArray& a, int64_t i) {
    auto part = [i](const Array& x) {
        View v{x.base() + i * x.strides()[0], Shape(x.shape().span().subspan(1)),
               Strides(x.strides().span().subspan(1))};
        return Array::copy_row_major(v);
    };
    BR_ASSIGN(Array d, part(a.data));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array im, part(*a.imag));
    return NdArray(std::move(d), std::move(im));
}

PyObject* integer_item(const NdArray& a, long key) {
    if (a.ndim() == 0) return number_object(a, 0, 0);
    const int64_t n = a.shape()[0];
    const int64_t i = from_end(key, n);
    if (!inside(i, n)) {
        PyErr_SetString(PyExc_IndexError, "Index out of bounds");
        return nullptr;
    }
    if (a.ndim() == 1) return number_object(a, i * a.data.strides()[0], a.imag ? i * a.imag->strides()[0] : 0);
    return to_py(item_copy(a, i));
}

// The elements at the true places of `mask` (n places, the array's size at most), as a 1-D array.
// Counted and copied in pieces, between which a signal may stop the call.
Result<NdArray> select_flat(const NdArray& a, const double* mask, int64_t n) {
    constexpr int64_t kPiece = int64_t(1) << 20;
    pool::StopScope scope;
    std::vector<int64_t> kept((size_t)((n + kPiece - 1) / kPiece));
    int64_t count = 0;
    for (int64_t i0 = 0, b = 0; i0 < n; i0 += kPiece, ++b) {
        if (i0 > 0 && pool::stop_requested()) return ErrorValue::stopped();
        count += kept[(size_t)b] = count_true(mask + i0, std::min(kPiece, n - i0));
    }
    const int64_t len = count;
    auto compact = [&](const double* src, double* out) -> Status {
        for (int64_t i0 = 0, b = 0; i0 < n; i0 += kPiece, ++b) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            compact_true(src + i0, mask + i0, kept[(size_t)b], out);
            out += kept[(size_t)b];
        }
        return {};
    };
    Flat re;
    BR_TRY(re.read(a.data));
    BR_ASSIGN(Array out, Array::empty({&len, 1}));
    if (!a.imag) {
        BR_TRY(compact(re.p, out.base()));
        return NdArray(std::move(out));
    }
    Flat im;
    BR_TRY(im.read(*a.imag));
    BR_ASSIGN(Array out_im, Array::empty({&len, 1}));
    BR_TRY(compact(re.p, out.base()));
    BR_TRY(compact(im.p, out_im.base()));
    return NdArray(std::move(out), std::move(out_im));
}

Result<NdArray> boolean_list_selection(const NdArray& a, PyObject* list) {
    // A list of bools only is read in place; any other is read as it was when the walk began
    // (a conversion may change it).
    const Py_ssize_t n = PyList_GET_SIZE(list);
    bool plain = true;
    for (Py_ssize_t i = 0; i < n && plain; ++i) plain = PyBool_Check(PyList_GET_ITEM(list, i));
    std::vector<double> flags;
    if (plain) {
        BR_ASSIGN(flags, read_bool_items(PySequence_Fast_ITEMS(list), (size_t)n));
    } else {
        ListSnapshot items(list);
        BR_ASSIGN(flags, read_bool_items(items.data(), items.size()));
    }
    const int64_t size = a.size();
    const int64_t len = (int64_t)flags.size() < size ? (int64_t)flags.size() : size;
    return select_flat(a, flags.data(), len);
}

Result<NdArray> mask_selection(const NdArray& a, const Array& mask) {
    Flat m;
    BR_TRY(m.read(mask));
    const int64_t n = mask.size() < a.size() ? mask.size() : a.size();
    return select_flat(a, m.p, n);
}

PyObject* getitem(const NdArray& a, PyObject* key) {
    int64_t small;
    if (PyLong_CheckExact(key) && small_int(key, small)) return integer_item(a, small);
    if (!PyList_CheckExact(key) && !is_ndarray(key)) {
        const long v = PyLong_AsLong(key);
        if (!(v == -1 && PyErr_Occurred())) return integer_item(a, v);
        if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
        PyErr_Clear();
    }
    if (PyList_Check(key)) return to_py(boolean_list_selection(a, key));
    if (is_ndarray(key)) {
        auto b = SharedBorrow::take(key);
        if (b.ok()) return to_py(mask_selection(a, ndarray_of(key).data));
    }
    unsupported_read_key(key).raise();
    return nullptr;
}

// A part of a row-major array gains nothing from the check; any other layout is refused.
Status check_row_major(const Array& a) {
    if (!a.is_row_major()) return value_error("Non-contiguous array");
    return {};
}

// An exact float into a 1-D array: the steps below with nothing to convert and a row of one.
Status set_element(NdArray& a, int64_t k, double value) {
    const int64_t n = a.shape()[0];
    const int64_t i = from_end(k, n);
    if (!inside(i, n)) return index_error("Index out of bounds");
    const int64_t s = a.data.strides()[0];
    const bool rm = s == 1 || n == 1;
    if (!rm || (a.imag && !(a.imag->strides()[0] == 1 || n == 1))) return value_error("Non-contiguous array");
    a.data.base()[i] = value;
    if (a.imag) a.imag->base()[i] = 0.0;
    return {};
}

Status setitem(NdArray& a, PyObject* key, PyObject* value) {
    int64_t k;
    if (!(PyLong_CheckExact(key) && small_int(key, k))) {
        k = PyLong_AsLong(key);
        if (k == -1 && PyErr_Occurred()) return noted_write_key(with_note(take_current_error(), "index"), key);
    }
    if (a.ndim() == 0) return index_error("Scalar array does not support item assignment");
    if (a.ndim() == 1 && PyFloat_CheckExact(value)) return set_element(a, k, PyFloat_AS_DOUBLE(value));
    AssignValue v;
    BR_TRY(coerce_assign_value(value, v));
    const int64_t n = a.shape()[0];
    const int64_t i = from_end(k, n);
    if (!inside(i, n)) return index_error("Index out of bounds");
    const int64_t L = a.size() / n;
    const int64_t offset = i * L;
    // A value of one element sets the item's first element; one of the item's size fills it in
    // order. Any other size would be cut short or leave elements as they were.
    if (v.count != 1 && v.count != L)
        return value_error("could not broadcast input array from shape " + shape_tuple_text(v.re.shape) +
                           " into shape " + shape_tuple_text(a.shape().span().subspan(1)));
    // Both parts are checked before anything changes, so a refused assignment leaves the array whole.
    BR_TRY(check_row_major(a.data));
    if (a.imag) BR_TRY(check_row_major(*a.imag));
    if (v.complex && !a.imag) {
        BR_ASSIGN(Array zeros, Array::empty(a.shape(), true));
        a.imag.emplace(std::move(zeros));
    }
    assign_row_values(a.data.base(), offset, L, v.re);
    if (a.imag) {
        if (v.complex) assign_row_values(a.imag->base(), offset, L, v.im);
        else std::fill_n(a.imag->base() + offset, L, 0.0);
    }
    return {};
}

Status read_indices(PyObject* indices, SmallVec<int64_t, 8>& out) {
    ParamSpec p;
    p.name = "indices";
    Arg<std::vector<int64_t>> arg;
    Status s = arg.set(indices, p);
    if (!s) return argument_error(s.take_error(), p);
    for (int64_t v : arg.v) out.push_back(v);
    return {};
}

// The element at the first `n` indices, the axes after them at index 0.
Result<double> element_at(const Array& d, const int64_t* idx, size_t n) {
    if (n > d.ndim()) return index_error("Index out of bounds");
    SmallVec<int64_t, 8> pos(d.ndim(), 0);
    for (size_t k = 0; k < n; ++k) pos[k] = idx[k];
    const std::optional<int64_t> off = element_offset(pos.data(), d.shape(), d.strides());
    if (!off) return index_error("Index out of bounds");
    return d.base()[*off];
}

}  // namespace

PyObject* subscript(PyObject* self, PyObject* key) {
    try {
        SelfArg<const NdArray&> me;
        if (!me.set(self)) return nullptr;
        return getitem(me.get(), key);
    } catch (...) {
        return raise_cpp_exception("ndarray.__getitem__()");
    }
}

int ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    try {
        if (!value) {
            PyErr_SetString(PyExc_NotImplementedError, "can't delete item");
            return -1;
        }
        SelfArg<NdArray&> me;
        if (!me.set(self)) return -1;
        Status s = setitem(me.get(), key, value);
        if (failed(s)) return -1;
        return 0;
    } catch (...) {
        raise_cpp_exception("ndarray.__setitem__()");
        return -1;
    }
}

Result<double> getitem_scalar(const NdArray& a, PyObject* indices) {
    // The indices of getitem_scalar: exact ints of a tuple or list read in place; anything else
    // (and any failure, to report it) through the sequence conversion.
    int64_t plain[kPlainAxes];
    size_t n = 0;
    if (plain_ints(indices, true, plain, n)) return element_at(a.data, plain, n);
    SmallVec<int64_t, 8> idx;
    BR_TRY(read_indices(indices, idx));
    return element_at(a.data, idx.data(), idx.size());
}

}  // namespace brontel::indexing
