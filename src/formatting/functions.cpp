// The formatting entry points: the _format_* functions of the package's Python layer and the
// repr/str slots of ndarray. All of them read the real parts only.
#include "formatting/formatting.h"

#include "formatting/array_text.h"

namespace brontel {
namespace {

// Surrounds an element text with the repr head and dtype tail; e.g. "[1 2]" with "int64" gives
// kalvani.ndarray([1 2]) dtype=int64.
std::string wrap(std::string_view dtype, const std::string& text) {
    std::string s = "kalvani.ndarray(";
    s += text;
    s += ") dtype=";
    s += dtype;
    return s;
}

template <std::string (*Text)(const NdArray&)>
PyObject* text_slot(PyObject* self) {
    try {
        auto borrow = SharedBorrow::take(self);
        // When the borrow cannot be taken, its error is raised and nullptr is returned, which
        // signals the failure to Python.
        if (!borrow) {
            std::move(borrow.error()).raise();
            return nullptr;
        }
        return to_py(Text(ndarray_of(self)));
    } catch (...) {
        // Any C++ exception, such as a failed allocation while building the text, becomes a Python
        // exception instead of crossing into the interpreter.
        return raise_cpp_exception();
    }
}

// The repr slot names float64 for every array.
std::string repr_text(const NdArray& a) { return wrap("float64", format_ndarray_text(a.data.view())); }
std::string str_text(const NdArray& a) { return format_ndarray_text(a.data.view()); }

}  // namespace

std::string format_int_str_body(const NdArray& arr) { return format_int_array(arr.data.view()); }
std::string format_int_repr_body(const NdArray& arr) { return wrap("int64", format_int_array(arr.data.view())); }
std::string format_float_str_body(const NdArray& arr) { return format_float_array(arr.data.view()); }
std::string format_float_repr_body(const NdArray& arr) {
    return wrap("float64", format_float_array(arr.data.view()));
}
std::string format_complex_str_body(const NdArray& arr) { return format_complex_array(arr.data.view()); }
std::string format_complex_repr_body(const NdArray& arr) {
    return wrap("complex128", format_complex_array(arr.data.view()));
}
// The int_val variants show values through the plain value formatter, not through the bit
// reinterpretation of format_int_array.
std::string format_int_val_str_body(const NdArray& arr) { return format_ndarray_text(arr.data.view()); }
std::string format_int_val_repr_body(const NdArray& arr) {
    return wrap("int64", format_ndarray_text(arr.data.view()));
}

PyObject* ndarray_repr(PyObject* self) { return text_slot<repr_text>(self); }
PyObject* ndarray_str(PyObject* self) { return text_slot<str_text>(self); }

}  // namespace brontel
