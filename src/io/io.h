// The file functions (NPY, NPZ, delimited text) and their shared pieces on the interpreter side.
#pragma once

#include <Python.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/record/array.h"
#include "core/binding/binding.h"
#include "core/errors/error.h"
#include "core/walk/walk.h"
#include "io/file.h"
#include "io/npy.h"

namespace brontel {

Result<None_t> save_npy(std::string_view filename, const NdArray& a);
Result<NdArray> load_npy(std::string_view filename);
Result<None_t> savez_npz(std::string_view filename, PyObject* arrays, PyObject* names);
Result<PyObject*> load_npz(std::string_view filename);
Result<None_t> save_text(std::string_view filename, const NdArray& a, std::string_view fmt, std::string_view delimiter);
Result<NdArray> load_text(std::string_view filename, std::optional<std::string_view> delimiter, uint64_t skiprows);

namespace io {

// ValueError with the failure's text after `prefix` (MemoryError with the text alone for an
// allocation failure; for an interruption, the error the signal's handler raised). A failure of
// a write in place is reported over an interrupt held meanwhile, which is dropped.
ErrorValue to_error(const IoError& e, const char* prefix = "");

// The file functions hold the interpreter lock but around the calls that can block on a file:
// a pending signal's handler (Ctrl-C) runs where they ask, and its exception ends the work. Once a
// write in place has begun, the first handler's exception waits for its end (kept as the
// interpreter's error); a second one ends the write at once, cut short (an endless text, a slow
// disk), and is the one raised.
namespace host {
inline bool raised() { return PyErr_CheckSignals() < 0; }
inline void* let_go() { return PyEval_SaveThread(); }
inline void take_back(void* state) { PyEval_RestoreThread(static_cast<PyThreadState*>(state)); }
inline bool held() { return PyErr_Occurred() != nullptr; }
inline bool raised_in_place() {
    if (!held()) {
        (void)PyErr_CheckSignals();
        return false;
    }
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (PyErr_CheckSignals() < 0) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(tb);
        return true;
    }
    PyErr_Restore(type, value, tb);
    return false;
}
inline constexpr Host kInPlace{raised_in_place, let_go, take_back, held, nullptr};
inline constexpr Host kInterpreter{raised, let_go, take_back, nullptr, &kInPlace};
// For a write that has no bound of its own (the empty lines of a text of an (n, 0) array, as
// many as 2**63 - 1): one interrupt ends it, in place too.
inline constexpr Host kUnbounded{raised, let_go, take_back, nullptr, nullptr};
}  // namespace host
inline constexpr SignalCheck signal_raised = &host::kInterpreter;

// A sink that hands the blocks given to it on to `sink` in pieces of at most 4 MiB, and lets a
// pending signal's handler run after each, by `signals` (err then Interrupted), so a long write or
// checksum stops soon after Ctrl-C.
template <class Sink>
auto polled(Sink& sink, IoError& err, SignalCheck signals) {
    return [&sink, &err, signals](const void* p, size_t n) {
        constexpr size_t kPiece = size_t{4} << 20;
        const auto* b = static_cast<const unsigned char*>(p);
        do {
            const size_t k = std::min(n, kPiece);
            if (!sink(static_cast<const void*>(b), k) || interrupted(signals, err)) return false;
            b += k;
            n -= k;
        } while (n > 0);
        return true;
    };
}

// Hands the real elements of `a` in logical row-major order, as little-endian binary64, to
// sink(const void*, size_t) -> bool: a row-major array straight from its storage, any other in
// blocks of a bounded buffer.
template <class Sink>
bool for_each_element_block(const Array& a, Sink&& sink) {
    const int64_t n = a.size();
    if (n == 0) return true;
    if (std::endian::native == std::endian::little && a.is_row_major())
        return sink(static_cast<const void*>(a.base()), (size_t)n * sizeof(double));
    constexpr size_t kCap = 8192;
    double buf[kCap];
    size_t len = 0;
    bool ok = true;
    for_each_line(a.base(), a.shape(), a.strides(), [&](const double* p, int64_t cnt, int64_t s) {
        for (int64_t i = 0; i < cnt && ok; ++i) {
            buf[len++] = p[i * s];
            if (len == kCap) {
                to_little_endian(buf, len);
                ok = sink(static_cast<const void*>(buf), len * sizeof(double));
                len = 0;
            }
        }
    });
    if (ok && len) {
        to_little_endian(buf, len);
        ok = sink(static_cast<const void*>(buf), len * sizeof(double));
    }
    return ok;
}

// Hands the elements of a complex array in logical row-major order to sink(const void*, size_t) ->
// bool as the pairs (real part, imaginary part) of little-endian binary64 that "<c16" names, in
// blocks of a bounded buffer.
template <class Sink>
bool for_each_complex_block(const NdArray& a, Sink&& sink) {
    const Array& re = a.data;
    const Array& im = *a.imag;
    Walk<2> walk(re.shape(), {re.strides().data(), im.strides().data()},
                 {const_cast<double*>(re.base()), const_cast<double*>(im.base())}, false);
    constexpr int64_t kPairs = 4096;
    double buf[2 * kPairs];
    // The sink is called between the walk's pieces, never from inside one (a walk cannot be left
    // by an exception, and a thread the interpreter ends at its exit is unwound).
    for (int64_t at = 0; at < walk.total(); at += kPairs) {
        const int64_t end = std::min(walk.total(), at + kPairs);
        size_t len = 0;
        walk.run(at, end, [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& st, int64_t n) {
            for (int64_t i = 0; i < n; ++i, ++len) {
                buf[2 * len] = p[0][i * st[0]];
                buf[2 * len + 1] = p[1][i * st[1]];
            }
        });
        to_little_endian(buf, 2 * len);
        if (!sink(static_cast<const void*>(buf), 2 * len * sizeof(double))) return false;
    }
    return true;
}

// The elements of an NPY stream for `a`: its values, or the pairs of a complex array.
template <class Sink>
bool for_each_npy_block(const NdArray& a, Sink&& sink) {
    return a.imag ? for_each_complex_block(a, sink) : for_each_element_block(a.data, sink);
}

// The bytes of the elements of an NPY stream for `a`.
inline uint64_t npy_data_bytes(const NdArray& a) {
    return (uint64_t)a.size() * sizeof(double) * (a.imag ? 2 : 1);
}

// The complex array of shape `dims` (column-major when `fortran_order`) whose elements are the
// pairs (real part, imaginary part) at `pairs`, in the storage order of the result.
Result<NdArray> npy_complex_array(const std::optional<std::vector<uint64_t>>& dims, bool fortran_order,
                                  const double* pairs);

// The array a header's shape describes, its elements for the caller to fill in storage order from
// base(): row-major, or column-major for a `fortran_order` stream, so that the values keep their
// places. "ShapeError/Overflow" when the product of the non-zero lengths does not fit, the
// allocator's MemoryError when it cannot be allocated.
Result<Array> array_for_shape(const std::optional<std::vector<uint64_t>>& dims, bool fortran_order);

}  // namespace io
}  // namespace brontel
