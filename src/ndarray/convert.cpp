// Conversion to Python values: tolist, item, astype and fill.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/binding/nesting.h"
#include "indexing/key.h"
#include "ndarray/ndarray.h"

namespace brontel::nd {
namespace {

PyObject* element(const double* re, const double* im) {
    return im ? PyComplex_FromDoubles(*re, *im) : PyFloat_FromDouble(*re);
}

// The interpreter's MemoryError has no text: it becomes one saying what could not be made.
ErrorValue unmade(const std::string& what) {
    if (!PyErr_ExceptionMatches(PyExc_MemoryError)) return take_current_error();
    PyErr_Clear();
    return allocation_error_to("make " + what);
}

// Nested lists of the view (imaginary parts alongside when `im` is given), axis 0 outermost.
// `made` counts the elements made so far: a pending signal (Ctrl-C) is let raise every few
// thousand, and what was built is then released.
Result<PyObject*> tolist_view(const double* re, const double* im, std::span<const int64_t> shape,
                              std::span<const int64_t> rs, std::span<const int64_t> is, size_t& made) {
    if (shape.empty()) {
        PyObject* v = element(re, im);
        if (!v) return unmade("the Python value of an element");
        return v;
    }
    NestingGuard guard;  // an array may have thousands of axes; a last axis recurses no further
    if (shape.size() > 1) BR_TRY(guard.enter(" in tolist"));
    const int64_t n = shape[0];
    PyObject* list = PyList_New((Py_ssize_t)n);
    if (!list) return unmade("a list of " + std::to_string(n) + " items");
    if (shape.size() == 1) {
        constexpr int64_t kPiece = 4096;
        for (int64_t i0 = 0; i0 < n; i0 += kPiece) {
            const int64_t i1 = std::min(n, i0 + kPiece);
            if ((made += (size_t)(i1 - i0)) >= (size_t)kPiece) {
                made = 0;
                if (PyErr_CheckSignals() < 0) {
                    Py_DECREF(list);
                    return take_current_error();
                }
            }
            for (int64_t i = i0; i < i1; ++i) {
                PyObject* v = element(re + i * rs[0], im ? im + i * is[0] : nullptr);
                if (!v) {
                    Py_DECREF(list);
                    return unmade("the Python value of an element");
                }
                PyList_SET_ITEM(list, (Py_ssize_t)i, v);
            }
        }
        return list;
    }
    for (int64_t i = 0; i < n; ++i) {
        Result<PyObject*> sub =
                tolist_view(re + i * rs[0], im ? im + i * is[0] : nullptr, shape.subspan(1), rs.subspan(1),
                            im ? is.subspan(1) : is, made);
        if (!sub) {
            Py_DECREF(list);
            return sub.take_error();
        }
        PyList_SET_ITEM(list, (Py_ssize_t)i, *sub);
    }
    return list;
}

bool in_names(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// The dtype name lower-cased. Every name of the tables is ASCII, and the only non-ASCII letter
// whose full lower-case mapping is ASCII is the Kelvin sign (to "k", in no name): a name with any
// non-ASCII character matches nothing.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if ((unsigned char)c >= 0x80) return {};
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

Result<PyObject*> tolist(const NdArray& a) {
    const Array& d = a.data;
    size_t made = 0;
    if (!a.imag) return tolist_view(d.base(), nullptr, d.shape(), d.strides(), d.strides(), made);
    return tolist_view(d.base(), a.imag->base(), d.shape(), d.strides(), a.imag->strides(), made);
}

Result<PyObject*> item(const NdArray& a, VarArgs args) {
    const Array& d = a.data;
    Shape idx(d.ndim(), 0);
    if (args.size() == 0) {
        if (d.size() != 1) return value_error("item requires exactly one element array when no indices given");
    } else if (d.ndim() > 0) {
        const size_t given = std::min((size_t)args.size(), d.ndim());
        for (size_t k = 0; k < given; ++k) {
            long v = PyLong_AsLong(args[(Py_ssize_t)k]);
            if (v == -1 && PyErr_Occurred()) return take_current_error();
            const int64_t len = d.shape()[k];
            const int64_t i = from_end(v, len);
            if (!inside(i, len)) return index_error("Index out of bounds");
            idx[k] = i;
        }
        // The axes left at index 0 must have an element there too (an empty array has none).
        for (size_t k = given; k < d.ndim(); ++k)
            if (d.shape()[k] == 0) return index_error("Index out of bounds");
    }
    const double re = d.at(idx);
    PyObject* v = a.imag ? PyComplex_FromDoubles(re, a.imag->at(idx)) : PyFloat_FromDouble(re);
    if (!v) return take_current_error();
    return v;
}

// A NumPy type code as written, without the byte-order mark it may follow ("<i8", "=q"). Codes
// keep their case: NumPy's "B", "H", "L", "Q" and "P" are unsigned, its "d" and "f" real.
std::string_view type_code(std::string_view dtype) {
    if (!dtype.empty() && std::string_view("<>=|").find(dtype.front()) != std::string_view::npos)
        dtype.remove_prefix(1);
    return dtype;
}

// The names that truncate: the signed integer names of the table, in any case, and every other
// name NumPy reads as a signed integer type.
bool integer_name(std::string_view dtype, const std::string& name) {
    return in_names(name, {"i", "i8", "int", "i16", "i32", "i64", "int8", "intp", "int16", "int32", "int64", "byte",
                           "short", "intc", "int_", "long", "longlong"}) ||
           in_names(type_code(dtype), {"b", "h", "i", "l", "q", "p", "i1", "i2", "i4", "i8"});
}

// The names that give a complex copy: the table's, in any case, and every other name NumPy reads
// as a complex type.
bool complex_name(std::string_view dtype, const std::string& name) {
    return in_names(name, {"c8", "c16", "cfloat", "complex", "cdouble", "complex64", "complex128", "csingle",
                           "clongdouble", "complex256"}) ||
           in_names(type_code(dtype), {"D", "F", "G", "c8", "c16", "c32"});
}

Result<NdArray> astype(const NdArray& a, std::string_view dtype) {
    const std::string name = lowered(dtype);
    if (integer_name(dtype, name)) {
        BR_ASSIGN(Array r, a.data.to_row_major());
        double* p = r.base();
        for (int64_t k = 0; k < r.size(); ++k) p[k] = std::trunc(p[k]);
        return NdArray(std::move(r));
    }
    if (complex_name(dtype, name)) {
        BR_ASSIGN(Array d, a.data.clone());
        if (a.imag) {
            BR_ASSIGN(Array i, a.imag->clone());
            return NdArray(std::move(d), std::move(i));
        }
        BR_ASSIGN(Array z, Array::empty(a.shape(), true));
        return NdArray(std::move(d), std::move(z));
    }
    BR_ASSIGN(Array d, a.data.clone());
    return NdArray(std::move(d));
}

// Every element becomes the value: a complex array stays complex, with zero imaginary parts.
None_t fill(NdArray& a, double value) {
    a.data.fill(value);
    if (a.imag) a.imag->fill(0.0);
    return None;
}

// float(), int() and complex() of an array, whatever its shape: refused, naming item(). Without
// these slots the interpreter would read the array's buffer as text and parse its bytes.
namespace {
ErrorValue no_number(const char* conversion) {
    return type_error(std::string(conversion) +
                      "() of an ndarray is not supported: use a.item() to get a Python number");
}
}  // namespace

Result<PyObject*> refuse_float(PyObject*) { return no_number("float"); }
Result<PyObject*> refuse_int(PyObject*) { return no_number("int"); }
Result<PyObject*> refuse_complex(PyObject*) { return no_number("complex"); }

}  // namespace brontel::nd
