// Error values: every fallible operation returns its result or an ErrorValue; the entry point
// of the binding layer raises it. A lazy ErrorValue (class + text) needs no interpreter call and
// may be created and moved with the interpreter lock released.
#pragma once

#include <Python.h>

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace brontel {

class ErrorValue {
public:
    enum class Form : unsigned char { Text, Raised, Stopped };

    ErrorValue() = default;
    // `cls` is one of the interpreter's built-in exception classes (never freed).
    ErrorValue(PyObject* cls, std::string text) : cls_(cls), text_(std::move(text)) {}
    ErrorValue(ErrorValue&& o) noexcept
        : form_(o.form_), cls_(o.cls_), text_(std::move(o.text_)), exc_(std::exchange(o.exc_, nullptr)) {}
    ErrorValue& operator=(ErrorValue&& o) noexcept {
        if (this != &o) {
            release();
            form_ = o.form_;
            cls_ = o.cls_;
            text_ = std::move(o.text_);
            exc_ = std::exchange(o.exc_, nullptr);
        }
        return *this;
    }
    ErrorValue(const ErrorValue&) = delete;
    ErrorValue& operator=(const ErrorValue&) = delete;
    ~ErrorValue() { release(); }

    Form form() const { return form_; }
    PyObject* cls() const { return cls_; }
    const std::string& text() const { return text_; }

    // Takes over the interpreter's pending exception (clearing it). Interpreter lock held.
    static ErrorValue fetch();
    // Wraps a live exception instance (steals the reference).
    static ErrorValue from_exception(PyObject* exc) {
        ErrorValue e;
        e.form_ = Form::Raised;
        e.exc_ = exc;
        return e;
    }
    // Work that a signal handler stopped (core/stop/stop.h): raising it raises the exception the
    // handler raised, which the calling thread kept (keep_handler_exception). Made without the lock.
    static ErrorValue stopped() {
        ErrorValue e;
        e.form_ = Form::Stopped;
        return e;
    }
    // Sets the interpreter's error indicator; consumes the value. Interpreter lock held.
    void raise() &&;
    // Normalises into a live exception object (new reference). Interpreter lock held.
    PyObject* into_exception() &&;

private:
    // Every Status carries an ErrorValue: its destruction must cost nothing when nothing is held.
    void release() {
        if (exc_) release_exception();
    }
    void release_exception();

    Form form_ = Form::Text;
    PyObject* cls_ = nullptr;
    std::string text_;
    PyObject* exc_ = nullptr;  // Form::Raised: a normalised exception instance (owned)
};

// Constructors, one per exception class and message form.
inline ErrorValue value_error(std::string t) { return {PyExc_ValueError, std::move(t)}; }
inline ErrorValue type_error(std::string t) { return {PyExc_TypeError, std::move(t)}; }
inline ErrorValue index_error(std::string t) { return {PyExc_IndexError, std::move(t)}; }
inline ErrorValue runtime_error(std::string t) { return {PyExc_RuntimeError, std::move(t)}; }
inline ErrorValue overflow_error(std::string t) { return {PyExc_OverflowError, std::move(t)}; }
inline ErrorValue buffer_error(std::string t) { return {PyExc_BufferError, std::move(t)}; }
inline ErrorValue system_error(std::string t) { return {PyExc_SystemError, std::move(t)}; }

// A shape in a message, in brackets: "[2, 3]"; "[]" for a 0-d shape.
std::string shape_text(std::span<const int64_t> shape);

// "'<type>' object is not an instance of '<expected>'" (or "'None' is not an instance of ...").
// Interpreter lock held.
ErrorValue type_mismatch_error(PyObject* obj, std::string_view expected);

// MemoryError for an allocation that cannot be made, saying what it was. Every allocation failure
// of the module is worded here:
//   "Unable to allocate an array of shape (2, 3): 6 elements, 48 bytes"
//   "Unable to allocate an array of shape (4294967296, 4294967296): more than 9223372036854775807 elements"
//   "Unable to allocate working memory of 6 elements, 96 bytes" (scratch, elements of `item_bytes`)
//   "Unable to allocate memory to <doing>" (only where the size is not known where it fails)
//   "Unable to allocate working memory of 33554432 bytes for OpenBLAS's work buffer" (memory that a
//   library call would take, found missing before the call)
//   "Unable to start a pool of 8 threads: <reason> (os error <n>)"
std::string allocation_text(std::span<const uint64_t> shape);
ErrorValue allocation_error(std::span<const uint64_t> shape);
ErrorValue allocation_error(std::span<const int64_t> shape);
ErrorValue vector_allocation_error(unsigned __int128 n);  // shape (n,), n beyond 64 bits included
ErrorValue scratch_allocation_error(uint64_t elements, uint64_t item_bytes = sizeof(double));
ErrorValue allocation_error_to(std::string_view doing);
ErrorValue library_allocation_error(uint64_t bytes, std::string_view purpose);
// "Unable to start a pool of 8 threads: Resource temporarily unavailable (os error 11)": a thread
// that cannot be created is a shortage of memory (its stack, or the system's thread slots).
ErrorValue thread_start_error(uint64_t threads, int err);

// std::bad_alloc that knows its size: thrown where a container of the module cannot get its
// items; the binding layer raises scratch_allocation_error with the count. Nothing is allocated
// to throw it.
class ScratchAllocationFailure : public std::bad_alloc {
public:
    ScratchAllocationFailure(uint64_t elements, uint64_t item_bytes) : elements(elements), item_bytes(item_bytes) {}
    const char* what() const noexcept override { return "Unable to allocate working memory"; }
    uint64_t elements, item_bytes;
};

// The interpreter reported failure: its pending error, or the SystemError for "none was set".
ErrorValue take_current_error();

// A signal handler raised while long work ran: takes the pending exception as the one this
// thread's stopped call raises (ErrorValue::stopped()), in place of one kept before. Lock held.
void keep_handler_exception();

enum class ShapeErrorKind : unsigned char {
    IncompatibleShape = 1,
    IncompatibleLayout = 2,
    RangeLimited = 3,
    OutOfBounds = 4,
    Unsupported = 5,
    Overflow = 6,
};
// ValueError "ShapeError/<Kind>: <description>".
ErrorValue shape_error(ShapeErrorKind kind);

// A shape as Python writes a tuple: "()", "(3,)", "(2, 3)".
std::string shape_tuple_text(std::span<const int64_t> shape);

// The error with `note` added to its exception's notes (PEP 678), after any it has. The note is
// optional: when it cannot be added, the error is returned without it. Interpreter lock held.
ErrorValue with_added_note(ErrorValue e, std::string_view note);

// Result<T>: a value or an ErrorValue.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Result(ErrorValue e) : v_(std::in_place_index<1>, std::move(e)) {}
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, ErrorValue>)
    Result(U&& u) : v_(std::in_place_index<0>, T(std::forward<U>(u))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    T* operator->() { return &value(); }
    ErrorValue& error() & { return std::get<1>(v_); }
    ErrorValue&& error() && { return std::get<1>(std::move(v_)); }
    ErrorValue take_error() { return std::move(std::get<1>(v_)); }

private:
    std::variant<T, ErrorValue> v_;
};

struct Ok {};
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Ok) {}
    Result(ErrorValue e) : err_(std::move(e)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    ErrorValue& error() & { return err_; }
    ErrorValue take_error() { return std::move(err_); }

private:
    ErrorValue err_;
    bool failed_ = false;
};
using Status = Result<void>;

// Propagate the error of a Result-returning expression.
#define BR_TRY(expr)                                  \
    do {                                              \
        auto br_try_r_ = (expr);                      \
        if (!br_try_r_.ok()) return br_try_r_.take_error(); \
    } while (0)

#define BR_CONCAT_(a, b) a##b
#define BR_CONCAT(a, b) BR_CONCAT_(a, b)
// BR_ASSIGN(auto x, expr): binds the value of a Result or returns its error.
#define BR_ASSIGN(decl, expr) BR_ASSIGN_(BR_CONCAT(br_res_, __LINE__), decl, expr)
#define BR_ASSIGN_(tmp, decl, expr)               \
    auto tmp = (expr);                            \
    if (!tmp.ok()) return tmp.take_error();       \
    decl = std::move(tmp).value()

}  // namespace brontel
