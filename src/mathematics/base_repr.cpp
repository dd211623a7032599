// base_repr(number, base=2, padding=0): an integer as text in a base from 2 to 36.
#include <Python.h>

#include <cstdint>
#include <cstring>

#include "mathematics/mathematics.h"

namespace brontel::math {

// "-" for a negative number, then `padding` zeros (a count, not a width), then the digits. A
// base outside 2..36 gives "" whatever the number and the padding.
Result<PyObject*> base_repr(int64_t number, Radix base, uint64_t padding) {
    if (base.v < 2 || base.v > 36) {
        PyObject* empty = PyUnicode_New(0, 127);
        if (!empty) return take_current_error();
        return empty;
    }
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The magnitude in unsigned arithmetic: exact for INT64_MIN too.
    uint64_t mag = number < 0 ? uint64_t(0) - uint64_t(number) : uint64_t(number);
    char digits[64];
    int nd = 0;
    do {
        digits[nd++] = kDigits[mag % base.v];
        mag /= base.v;
    } while (mag > 0);
    // A sign, the padding and up to 64 digits must fit in the length of a str.
    if (padding > uint64_t(PY_SSIZE_T_MAX) - 65) return overflow_error("base_repr: padding too large");
    const size_t sign = number < 0 ? 1 : 0;
    PyObject* s = PyUnicode_New(Py_ssize_t(sign + padding + size_t(nd)), 127);
    if (!s) return take_current_error();
    char* p = static_cast<char*>(PyUnicode_DATA(s));
    if (sign) *p++ = '-';
    std::memset(p, '0', padding);
    p += padding;
    for (int k = nd - 1; k >= 0; --k) *p++ = digits[k];
    return s;
}

}  // namespace brontel::math
