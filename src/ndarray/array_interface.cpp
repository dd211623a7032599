// The array-interface description (version 3): shape, typestr, the real part encoded by the
// typestr into bytes in row-major order, version.
#include <bit>
#include <cmath>
#include <cfloat>
#include <cstring>

#include "buffer/typestr.h"
#include "core/walk/mask.h"
#include "creation/construct.h"
#include "ndarray/ndarray.h"

namespace brontel {
namespace {

using buffer::TypeStr;

ErrorValue invalid() { return value_error("invalid array interface typestr"); }
ErrorValue unsupported() { return value_error("unsupported array interface typestr"); }

// A typestr that does not parse is reported as invalid. One that parses but cannot be encoded is
// reported separately as unsupported, by supported().
Result<TypeStr> parse(std::string_view t) {
    auto r = buffer::parse_typestr(t);
    if (!r) return invalid();
    return *r;
}

bool supported(const TypeStr& t) { return buffer::typestr_supported(t); }

// IEEE single precision nearest to x, ties to even; beyond the largest finite value the rounding
// gives an infinity (stated explicitly: an out-of-range conversion is undefined in C++).
float to_single(double x) {
    // FLT_MAX is 0x1.fffffep127, and the limit is the midpoint between it and 2^128. Beyond
    // FLT_MAX but below that midpoint, x rounds down to FLT_MAX; at or above the midpoint it
    // becomes an infinity. NaN and infinities skip the branch and convert directly.
    if (std::isfinite(x) && std::fabs(x) > (double)FLT_MAX) {
        const double limit = 0x1.ffffffp127;  // FLT_MAX plus half an ulp: the tie rounds up
        if (std::fabs(x) >= limit) return std::signbit(x) ? -INFINITY : INFINITY;
        return std::signbit(x) ? -FLT_MAX : FLT_MAX;
    }
    return (float)x;
}

// Returns the element's bits in the low t.size bytes. Integers saturate: for size 1, bits is 8 and
// top is 128, so 300.7 truncates to 300 and gives 127, -200 gives -128, and NaN gives 0. The
// 64-bit limits are written out because shifting 1 by 64 is undefined.
uint64_t encode(const TypeStr& t, double x) {
    const int bits = (int)t.size * 8;
    switch (t.kind) {
        case 'b': return element_true(x) ? 1 : 0;
        case 'f': return t.size == 4 ? std::bit_cast<uint32_t>(to_single(x)) : std::bit_cast<uint64_t>(x);
        case 'i': {
            if (std::isnan(x)) return 0;
            const double v = std::trunc(x), top = std::ldexp(1.0, bits - 1);
            int64_t r;
            if (v >= top) r = bits == 64 ? INT64_MAX : (int64_t(1) << (bits - 1)) - 1;
            else if (v < -top) r = bits == 64 ? INT64_MIN : -(int64_t(1) << (bits - 1));
            else r = (int64_t)v;
            return (uint64_t)r;
        }
        // Negative values and NaN give 0. For size 1, 256.0 reaches 2^8 and gives 255.
        default: {  // 'u'
            const double v = std::trunc(x);
            if (std::isnan(v) || v <= 0.0) return 0;
            if (v >= std::ldexp(1.0, bits)) return bits == 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1;
            return (uint64_t)v;
        }
    }
}

// Takes the bytes least significant first. A big-endian typestr stores them in reverse, so v =
// 0x0102 with n = 2 is written as 01 02.
void put(char* out, uint64_t v, size_t n, bool big) {
    for (size_t k = 0; k < n; ++k) out[big ? n - 1 - k : k] = (char)(unsigned char)(v >> (8 * k));
}

Status set_item(PyObject* dict, const char* key, PyObject* value) {
    if (!value) return take_current_error();
    int rc = PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
    if (rc < 0) return take_current_error();
    return {};
}

// Shape and typestr go into the dictionary before parsing; on any failure the caller discards the
// dictionary. An empty array's supported check is skipped: width 0 gives empty data bytes.
Status fill_interface(PyObject* dict, const NdArray& a, std::string_view typestr) {
    BR_ASSIGN(PyObject * shape, dims_to_tuple(a.shape()));
    BR_TRY(set_item(dict, "shape", shape));
    BR_TRY(set_item(dict, "typestr", PyUnicode_FromStringAndSize(typestr.data(), (Py_ssize_t)typestr.size())));
    BR_ASSIGN(TypeStr t, parse(typestr));
    const int64_t n = a.size();
    if (n > 0 && !supported(t)) return unsupported();
    // The size is validated by now whenever there is an element to encode.
    const size_t width = n > 0 ? (size_t)t.size : 0;
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, (Py_ssize_t)((size_t)n * width));
    if (!bytes) return take_current_error();
    char* out = PyBytes_AS_STRING(bytes);
    const Array& d = a.data;
    if (n > 0) {
        // Lines arrive in row-major order, and out moves on by one element width per element, so
        // the bytes come out row-major.
        for_each_line(d.base(), d.shape(), d.strides(), [&](const double* p, int64_t len, int64_t s) {
            for (int64_t i = 0; i < len; ++i, out += width) put(out, encode(t, p[i * s]), width, t.big_endian);
        });
    }
    BR_TRY(set_item(dict, "data", bytes));
    return set_item(dict, "version", PyLong_FromLong(3));
}

}  // namespace

Result<PyObject*> build_array_interface(const NdArray& a, std::string_view typestr) {
    PyObject* dict = PyDict_New();
    if (!dict) return take_current_error();
    Status s = fill_interface(dict, a, typestr);
    if (!s) {
        Py_DECREF(dict);
        return s.take_error();
    }
    return dict;
}

Result<PyObject*> array_interface_typed(const NdArray& arr, std::string_view typestr) {
    return build_array_interface(arr, typestr);
}

// The plain interface is always little-endian 64-bit float.
Result<PyObject*> nd::array_interface(const NdArray& a) { return build_array_interface(a, "<f8"); }

}  // namespace brontel
