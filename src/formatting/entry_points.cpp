// The formatting entry points: the _format_* functions of the package's Python layer and the
// repr/str slots of ndarray. The complex formatter and repr/str of a complex array show both
// parts; the others read the real parts only.
#include "formatting/formatting.h"

#include <algorithm>
#include <cstdint>

#include "core/record/system_memory.h"
#include "formatting/array_text.h"
#include "formatting/text_layout.h"
#include "core/stop/stop.h"

namespace brontel {
namespace {

using TextFn = std::string (*)(const NdArray&);

constexpr std::string_view kReprHead = "kalvani.ndarray(";
constexpr std::string_view kReprTail = ") dtype=";

// A str of `len` ASCII characters, written by `write(char*)`.
template <class W>
Result<PyObject*> new_ascii(size_t len, W&& write) {
    if (len > (size_t)PY_SSIZE_T_MAX) return allocation_error_to("hold a text of " + std::to_string(len) + " characters");
    PyObject* s = PyUnicode_New((Py_ssize_t)len, 127);
    if (!s) return take_current_error();
    write(reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(s)));
    return s;
}

char* put(char* out, std::string_view t) { return t.empty() ? out : std::copy(t.begin(), t.end(), out); }

// The array's text between `head` and `tail`, as a str. The text of an array without elements
// has a length known before it is written: the str is allocated once at that length and the text
// written into it, so a huge one is never held twice, and one that cannot be held raises
// MemoryError at once. Other texts are built, then copied once.
Result<PyObject*> text_object(const NdArray& a, TextFn text, std::string_view head = {},
                              std::string_view dtype = {}) {
    const View v = a.data.view();
    const std::string_view tail = dtype.empty() ? std::string_view() : kReprTail;
    const size_t around = head.size() + tail.size() + dtype.size();
    if (v.ndim() > 0 && v.size() == 0) {
        const size_t len = empty_array_text_length(v.shape);
        // Also where the system would promise more memory than it has (overcommit), a text longer
        // than its memory and swap together cannot be held.
        if (len > SIZE_MAX - around || len + around > memory_and_swap())
            return allocation_error_to("hold a text of more than " + std::to_string(len) + " characters");
        return new_ascii(len + around, [&](char* out) {
            out = write_empty_array_text(put(out, head), v.shape);
            put(put(out, tail), dtype);
        });
    }
    // Every element is written, so a text may take long: a signal stops it (what was made is dropped).
    pool::StopScope scope;
    const std::string t = text(a);
    BR_TRY(scope.status());
    return new_ascii(t.size() + around, [&](char* out) { put(put(put(put(out, head), t), tail), dtype); });
}

std::string value_text(const NdArray& a) { return format_ndarray_text(a.data.view()); }
std::string int_text(const NdArray& a) { return format_int_array(a.data.view()); }
std::string float_text(const NdArray& a) { return format_float_array(a.data.view()); }
std::string complex_text(const NdArray& a) {
    if (!a.is_complex()) return format_complex_array(a.data.view());
    const View imag = a.imag->view();
    return format_complex_array(a.data.view(), &imag);
}

// A complex array shows its complex values, and says so.
Result<PyObject*> repr_text(const NdArray& a) {
    if (a.is_complex()) return text_object(a, complex_text, kReprHead, "complex128");
    return text_object(a, value_text, kReprHead, "float64");
}
Result<PyObject*> str_text(const NdArray& a) { return text_object(a, a.is_complex() ? complex_text : value_text); }

template <Result<PyObject*> (*Text)(const NdArray&)>
PyObject* text_slot(PyObject* self) {
    try {
        auto borrow = SharedBorrow::take(self);
        if (!borrow) {
            std::move(borrow.error()).raise();
            return nullptr;
        }
        return to_py(Text(ndarray_of(self)));
    } catch (...) {
        return raise_cpp_exception(Text == repr_text ? "repr()" : "str()");
    }
}

}  // namespace

Result<PyObject*> format_int_str_body(const NdArray& arr) { return text_object(arr, int_text); }
Result<PyObject*> format_int_repr_body(const NdArray& arr) { return text_object(arr, int_text, kReprHead, "int64"); }
Result<PyObject*> format_float_str_body(const NdArray& arr) { return text_object(arr, float_text); }
Result<PyObject*> format_float_repr_body(const NdArray& arr) {
    return text_object(arr, float_text, kReprHead, "float64");
}
Result<PyObject*> format_complex_str_body(const NdArray& arr) { return text_object(arr, complex_text); }
Result<PyObject*> format_complex_repr_body(const NdArray& arr) {
    return text_object(arr, complex_text, kReprHead, "complex128");
}
Result<PyObject*> format_int_val_str_body(const NdArray& arr) { return text_object(arr, value_text); }
Result<PyObject*> format_int_val_repr_body(const NdArray& arr) {
    return text_object(arr, value_text, kReprHead, "int64");
}

PyObject* ndarray_repr(PyObject* self) { return text_slot<repr_text>(self); }
PyObject* ndarray_str(PyObject* self) { return text_slot<str_text>(self); }

}  // namespace brontel
