/*
 * Moves exceptions between ErrorValue and the interpreter's error indicator, and words the
 * module's error messages. fetch takes the pending exception into a Raised value. raise puts a
 * value back by its form: a Raised instance, a Text class and message, or a Stopped call whose
 * exception keep_handler_exception earlier saved in a thread-local slot. into_exception goes
 * through raise and fetch, so every form leaves as one normalised instance. The message builders
 * count sizes in 128-bit arithmetic, so element and byte totals are written exactly or as "more
 * than", never wrapped.
 */
#include "core/errors/error.h"

#include <cstring>
#include <vector>

namespace brontel {

// Reached only from release() when exc_ is non-null, so the plain Py_DECREF never sees null; the
// caller must hold the interpreter lock.
void ErrorValue::release_exception() {
    Py_DECREF(exc_);
    exc_ = nullptr;
}

ErrorValue ErrorValue::fetch() {
    ErrorValue e;
    e.form_ = Form::Raised;
#if PY_VERSION_HEX >= 0x030C0000
    e.exc_ = PyErr_GetRaisedException();
#else
    // The three parts are normalised into one instance carrying its traceback, and type and
    // traceback are then dropped; with nothing pending, value is null and exc_ stays null, which
    // raise and into_exception report as SystemError.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (type) {
        PyErr_NormalizeException(&type, &value, &tb);
        if (tb && value) PyException_SetTraceback(value, tb);
        Py_XDECREF(type);
        Py_XDECREF(tb);
    }
    e.exc_ = value;
#endif
    return e;
}

namespace {
// The exception that stopped this thread's call, owned, until the call's error is raised. A plain
// pointer: a thread that ends with one kept leaks it rather than release it without the lock.
thread_local PyObject* t_handler_exception = nullptr;
}  // namespace

void keep_handler_exception() {
    // Only the latest handler exception is kept: the earlier one is released. With nothing
    // pending, into_exception makes a SystemError instance instead.
    PyObject* old = std::exchange(t_handler_exception, ErrorValue::fetch().into_exception());
    Py_XDECREF(old);
}

ErrorValue take_current_error() {
    // Checked first because fetch on an empty indicator would give a Raised value holding null.
    if (!PyErr_Occurred()) return system_error("attempted to fetch exception but none was set");
    return ErrorValue::fetch();
}

PyObject* ErrorValue::into_exception() && {
    if (form_ == Form::Raised) {
        if (exc_) return std::exchange(exc_, nullptr);
        return PyObject_CallFunction(PyExc_SystemError, "s", "attempted to fetch exception but none was set");
    }
    // Text and Stopped values are raised and fetched back, so the interpreter builds the instance
    // exactly as a direct raise would.
    std::move(*this).raise();
    ErrorValue raised = ErrorValue::fetch();
    return std::exchange(raised.exc_, nullptr);
}

void ErrorValue::raise() && {
    switch (form_) {
        case Form::Raised:
            if (!exc_) {
                PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
                return;
            }
#if PY_VERSION_HEX >= 0x030C0000
            PyErr_SetRaisedException(std::exchange(exc_, nullptr));
#else
            {
                PyObject* v = std::exchange(exc_, nullptr);
                // PyErr_Restore steals all three references: the type is increfed for it, and
                // PyException_GetTraceback already returns a new reference.
                PyObject* t = (PyObject*)Py_TYPE(v);
                Py_INCREF(t);
                PyErr_Restore(t, v, PyException_GetTraceback(v));
            }
#endif
            return;
        case Form::Stopped:
            // The slot is cleared as it is taken, so a kept exception is raised at most once.
            if (PyObject* e = std::exchange(t_handler_exception, nullptr)) ErrorValue::from_exception(e).raise();
            else PyErr_SetString(PyExc_SystemError, "the call was stopped without an exception");
            return;
        case Form::Text: {
            PyObject* msg = PyUnicode_FromStringAndSize(text_.data(), (Py_ssize_t)text_.size());
            if (!msg) return;  // the decoding error (or MemoryError) stays pending
            PyErr_SetObject(cls_, msg);
            Py_DECREF(msg);
            return;
        }
    }
}

// Falls back to the placeholder when the attribute is missing, not a str, or not encodable;
// PyErr_Clear drops any error from those steps so building a message leaves nothing pending.
static std::string qualname_of(PyObject* type) {
    PyObject* q = PyObject_GetAttrString(type, "__qualname__");
    std::string out = "<failed to extract type name>";
    if (q) {
        if (PyUnicode_Check(q)) {
            Py_ssize_t n;
            const char* s = PyUnicode_AsUTF8AndSize(q, &n);
            if (s) out.assign(s, (size_t)n);
        }
        Py_DECREF(q);
    }
    PyErr_Clear();
    return out;
}

std::string shape_text(std::span<const int64_t> shape) {
    std::string out = "[";
    for (size_t k = 0; k < shape.size(); ++k) {
        if (k) out += ", ";
        out += std::to_string(shape[k]);
    }
    out += "]";
    return out;
}

ErrorValue type_mismatch_error(PyObject* obj, std::string_view expected) {
    std::string msg;
    if (obj == Py_None) {
        msg = "'None' is not an instance of '";
    } else {
        msg = "'";
        msg += qualname_of((PyObject*)Py_TYPE(obj));
        msg += "' object is not an instance of '";
    }
    msg += expected;
    msg += "'";
    return type_error(std::move(msg));
}

ErrorValue shape_error(ShapeErrorKind kind) {
    static constexpr const char* names[] = {"", "IncompatibleShape", "IncompatibleLayout", "RangeLimited",
                                            "OutOfBounds", "Unsupported", "Overflow"};
    static constexpr const char* descs[] = {"",
                                            "incompatible shapes",
                                            "incompatible memory layout",
                                            "the shape does not fit in type limits",
                                            "out of bounds indexing",
                                            "unsupported operation",
                                            "arithmetic overflow"};
    auto k = (unsigned)kind;
    // Kinds outside 1..6 read as Unsupported, e.g. kind 0 gives "ShapeError/Unsupported:
    // unsupported operation"; index 0 of both tables is never used.
    if (k < 1 || k > 6) k = 5;
    return value_error(std::string("ShapeError/") + names[k] + ": " + descs[k]);
}

std::string shape_tuple_text(std::span<const int64_t> shape) {
    std::string out = "(";
    for (size_t k = 0; k < shape.size(); ++k) {
        if (k) out += ", ";
        out += std::to_string(shape[k]);
    }
    // A single length keeps Python's trailing comma: {3} gives "(3,)", {} gives "()", {2, 3} gives
    // "(2, 3)".
    out += shape.size() == 1 ? ",)" : ")";
    return out;
}

ErrorValue with_added_note(ErrorValue e, std::string_view note) {
    PyObject* exc = std::move(e).into_exception();
    // into_exception returns null only when making the instance failed; that failure is returned
    // in place of the original error.
    if (!exc) return take_current_error();
    PyObject* text = PyUnicode_FromStringAndSize(note.data(), (Py_ssize_t)note.size());
    PyObject* r = text ? PyObject_CallMethod(exc, "add_note", "O", text) : nullptr;
    Py_XDECREF(text);
    if (r) Py_DECREF(r);
    else PyErr_Clear();
    return ErrorValue::from_exception(exc);
}

namespace {

std::string decimal(unsigned __int128 v) {
    // 40 characters hold any 128-bit value (at most 39 digits). Digits fill from the end, and the
    // do-while writes "0" for zero.
    char buf[40];
    char* p = buf + sizeof buf;
    do {
        *--p = char('0' + (unsigned)(v % 10));
        v /= 10;
    } while (v);
    return std::string(p, buf + sizeof buf);
}

// "<n> elements, <n * item_bytes> bytes" (the bytes exact beyond 64 bits).
std::string count_text(uint64_t elements, uint64_t item_bytes) {
    // Example: count_text(6, 8) gives "6 elements, 48 bytes"; the 128-bit product of two 64-bit
    // values cannot overflow.
    return decimal(elements) + " elements, " + decimal((unsigned __int128)elements * item_bytes) + " bytes";
}

// "Unable to allocate an array of shape (<lengths>): <count>"; `n` the element count, saturated
// just above the signed 64-bit range.
std::string unable_text(std::string lengths, bool one_axis, unsigned __int128 n) {
    return "Unable to allocate an array of shape (" + lengths + (one_axis ? ",): " : "): ") +
           (n > (unsigned __int128)INT64_MAX ? "more than " + decimal(INT64_MAX) + " elements"
                                              : count_text((uint64_t)n, sizeof(double)));
}

}  // namespace

std::string allocation_text(std::span<const uint64_t> shape) {
    std::string lengths;
    unsigned __int128 n = 1;  // product of the non-zero lengths
    bool zero_axis = false;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i) lengths += ", ";
        lengths += decimal(shape[i]);
        if (shape[i] == 0) {
            zero_axis = true;
            continue;
        }
        n *= shape[i];
        // Example: shape (4294967296, 4294967296) reaches 2^64 and is clamped to 2^63; any later
        // length keeps the product under 2^127, so it fits before being clamped again.
        if (n > (unsigned __int128)INT64_MAX) n = (unsigned __int128)INT64_MAX + 1;  // stays beyond, never wraps
    }
    // An empty array is refused only when its other lengths multiply beyond the limit: saying
    // "0 elements, 0 bytes" would not tell why.
    if (zero_axis && n > (unsigned __int128)INT64_MAX)
        return "Unable to allocate an array of shape (" + lengths +
               "): its non-zero lengths multiply to more than " + decimal(INT64_MAX);
    // An empty shape within the limit is reported with zero elements, e.g. (0, 3) gives "(0, 3): 0
    // elements, 0 bytes"; a single length is written as "(5,)".
    return unable_text(std::move(lengths), shape.size() == 1, zero_axis ? 0 : n);
}

ErrorValue allocation_error(std::span<const uint64_t> shape) {
    return {PyExc_MemoryError, allocation_text(shape)};
}

ErrorValue allocation_error(std::span<const int64_t> shape) {
    std::vector<uint64_t> s(shape.begin(), shape.end());
    return allocation_error(s);
}

// n is written in full even beyond 64 bits, while the element count in the message is capped by
// unable_text.
ErrorValue vector_allocation_error(unsigned __int128 n) { return {PyExc_MemoryError, unable_text(decimal(n), true, n)}; }

ErrorValue scratch_allocation_error(uint64_t elements, uint64_t item_bytes) {
    return {PyExc_MemoryError, "Unable to allocate working memory of " + count_text(elements, item_bytes)};
}

ErrorValue library_allocation_error(uint64_t bytes, std::string_view purpose) {
    return {PyExc_MemoryError, "Unable to allocate working memory of " + decimal(bytes) + " bytes for " + std::string(purpose)};
}

ErrorValue thread_start_error(uint64_t threads, int err) {
    // The OS error number is written both as strerror's text and as the number, and a single
    // thread takes the singular noun.
    return {PyExc_MemoryError, "Unable to start a pool of " + decimal(threads) + (threads == 1 ? " thread: " : " threads: ") +
                                   std::strerror(err) + " (os error " + std::to_string(err) + ")"};
}

ErrorValue allocation_error_to(std::string_view doing) {
    return {PyExc_MemoryError, "Unable to allocate memory to " + std::string(doing)};
}

}  // namespace brontel
