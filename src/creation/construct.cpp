#include "creation/construct.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "core/binding/nesting.h"
#include "core/binding/object.h"
#include "core/binding/other_complex.h"
#include "creation/buffer_read.h"
#include "core/record/system_memory.h"

namespace brontel {
namespace {

constexpr const char* kWhere = " while reading nested data";

ErrorValue unsupported() { return type_error("Unsupported data type"); }
ErrorValue non_numeric() { return type_error("non-numeric element"); }
ErrorValue ragged() { return value_error("All sub-arrays must have the same shape"); }

struct Ref {
    PyObject* o;
    explicit Ref(PyObject* p) : o(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(o); }
};

// The items of a list or tuple. A list is read in place while no Python code can run; before the
// first conversion or tolist call that may run code (and change the list), its items are pinned:
// copied into owned references, a snapshot of the list as it was when the read began.
class Items {
public:
    explicit Items(PyObject* seq)
        : seq_(seq), list_(PyList_Check(seq)), n_(list_ ? PyList_GET_SIZE(seq) : PyTuple_GET_SIZE(seq)) {}
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    ~Items() {
        for (PyObject* o : owned_) Py_DECREF(o);
    }

    Py_ssize_t size() const { return n_; }
    PyObject* operator[](Py_ssize_t i) const {
        if (pinned_) return owned_[(size_t)i];
        return list_ ? PyList_GET_ITEM(seq_, i) : PyTuple_GET_ITEM(seq_, i);
    }
    Status pin() {
        if (pinned_ || !list_) return {};
        // Only an error object made on the way here can have run code (a collection); a list
        // changed by it is not read.
        if (PyList_GET_SIZE(seq_) != n_) return runtime_error("list changed size during iteration");
        owned_.reserve((size_t)n_);
        for (Py_ssize_t i = 0; i < n_; ++i) owned_.push_back(Py_NewRef(PyList_GET_ITEM(seq_, i)));
        pinned_ = true;
        return {};
    }
    // After Python code ran (a signal handler) while the list was read in place: its items are
    // read as they now are, each when it is reached, unless their number changed.
    Status unchanged() const {
        if (pinned_ || !list_ || PyList_GET_SIZE(seq_) == n_) return {};
        return runtime_error("list changed size during iteration");
    }

private:
    PyObject* seq_;
    bool list_;
    Py_ssize_t n_;
    bool pinned_ = false;
    std::vector<PyObject*> owned_;
};

// Long data can be interrupted: a pending signal (Ctrl-C) may raise every 4096 numbers of a list,
// and every 4096 items or values read by a sequence of sequences. A handler is Python code and
// may change a list: the list being read is read on only if it kept its length (the lists around
// it are pinned, so it stays alive). The handler's exception ends the call as a stop, which no
// fallback reader takes for a refusal of the data.
Status poll_signals_now(const Items& items) {
    if (PyErr_CheckSignals() >= 0) return items.unchanged();
    keep_handler_exception();
    return ErrorValue::stopped();
}

// Numbers whose float conversion runs no Python code.
bool plain_number(PyObject* o) { return PyFloat_CheckExact(o) || PyLong_CheckExact(o) || PyBool_Check(o); }

// The interpreter's float conversion, an exact float read directly. false with the error set.
bool as_double(PyObject* o, double* v) {
    if (PyFloat_CheckExact(o)) {
        *v = PyFloat_AS_DOUBLE(o);
        return true;
    }
    // What the float conversion of an exact int computes, without its intermediate float object.
    *v = PyLong_CheckExact(o) || PyBool_Check(o) ? PyLong_AsDouble(o) : PyFloat_AsDouble(o);
    return !(*v == -1.0 && PyErr_Occurred());
}

// Exact lists and tuples have no float conversion: skip the attempt (and its error object).
bool plain_sequence(PyObject* o) { return PyList_CheckExact(o) || PyTuple_CheckExact(o); }

// A complex number of any kind is never read through a float conversion: it may have one (NumPy's
// complex scalars do) that drops the imaginary part, and the number would silently become real.
// false for such a number, with no error set (a failed test's error is dropped with the others).
bool real_value(PyObject* o, double* v) {
    if (const int k = complex_kind(o); k != kNotComplex) {
        if (k < 0) PyErr_Clear();
        return false;
    }
    return as_double(o, v);
}

// Room for n more values. Rows of nested data arrive one by one: grow geometrically, never to the
// exact size, or reading row after row would copy the whole vector each time.
void reserve_more(std::vector<double>& v, size_t n) {
    const size_t need = v.size() + n;
    if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// `repeat` counts how often the data being read recurs in the result: the product of the lengths
// of the sequences around it, so a list holding one row a million times is known to be a million
// rows once its first rows are read. Data that cannot be held is refused then, before the memory
// there is has been filled with the copies.
Status check_room(uint64_t repeat, uint64_t values, size_t value_bytes) {
    const uint64_t count = saturating_mul(repeat, values);
    if (saturating_mul(count, value_bytes) > memory_and_swap())
        return count == UINT64_MAX ? allocation_error_to("read data of more than 18446744073709551614 values")
                                   : scratch_allocation_error(count, value_bytes);
    return {};
}

uint64_t values_of(const Shape& shape) {
    uint64_t n = 1;
    for (int64_t d : shape) n = saturating_mul(n, (uint64_t)d);
    return n;
}

// Whether two items surely differ in shape, seen from their outlines alone: going down first items
// while both are exact lists or tuples, one is a plain number where the other is a sequence, or the
// lengths differ. Runs no Python code; false whenever it cannot tell.
bool surely_unlike(PyObject* a, PyObject* b) {
    for (int depth = 0; depth < 64; ++depth) {
        const bool sa = plain_sequence(a), sb = plain_sequence(b);
        if (sa != sb) return (sa && plain_number(b)) || (sb && plain_number(a));
        if (!sa) return false;
        const Py_ssize_t na = PySequence_Fast_GET_SIZE(a), nb = PySequence_Fast_GET_SIZE(b);
        if (na != nb) return true;
        if (na == 0) return false;
        a = PySequence_Fast_GET_ITEM(a, 0);
        b = PySequence_Fast_GET_ITEM(b, 0);
    }
    return false;
}

// Reads every item as data of its own, then checks that all have one shape; the sequence's shape
// is its length followed by that shape. The first failing item decides, before any mismatch.
// An item is taken to recur as often as the sequence is long, unless a sibling surely has another
// shape: ragged data is then refused as ragged, not as more than the memory holds.
template <class ReadItem>
Status read_items(Items& items, Shape& shape, uint64_t repeat, size_t value_bytes, ReadItem&& read_item) {
    const Py_ssize_t n = items.size();
    const uint64_t inner = saturating_mul(repeat, (uint64_t)n);
    Shape first, cur;
    bool same = true;
    uint64_t since_poll = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const bool unlike = n > 1 && surely_unlike(items[i], items[i == 0 ? 1 : 0]);
        BR_TRY(read_item(i, i == 0 ? first : cur, unlike ? repeat : inner));
        if ((since_poll += 1 + std::min<uint64_t>(values_of(i == 0 ? first : cur), 4096)) >= 4096) {
            since_poll = 0;
            BR_TRY(poll_signals_now(items));
        }
        if (i > 0 && !(cur == first)) same = false;
        // Two items of one shape give the size the sequence will have, unless it proves ragged.
        else if (i == 1) BR_TRY(check_room(inner, values_of(first), value_bytes));
    }
    if (!same) return ragged();
    shape = first;
    shape.insert(0, (int64_t)n);
    return {};
}

// A list or tuple of the real readers: read in one pass when all its items are numbers
// (`number(o)`: 1 read and appended, 0 not a number, -1 a failed conversion with the error set;
// `flat()` then runs), else every item read again as data of its own (`item(o, shape, repeat)`).
template <class Number, class Flat, class Item>
Status read_real_sequence(PyObject* seq, std::vector<double>& out, Shape& shape, uint64_t repeat, Number&& number,
                          Flat&& flat, Item&& item) {
    Items items(seq);
    const Py_ssize_t n = items.size();
    if (n == 0) {
        shape = {0};
        return {};
    }
    const size_t start = out.size();
    reserve_more(out, (size_t)n);
    Py_ssize_t i = 0;
    for (; i < n; ++i) {
        if (!plain_number(items[i])) BR_TRY(items.pin());  // an int subclass may convert through Python code
        const int r = number(items[i]);
        if (r < 0) return take_current_error();
        if (r == 0) break;
        if ((i & 4095) == 4095) BR_TRY(poll_signals_now(items));
    }
    if (i == n) {
        flat();
        shape = {(int64_t)n};
        return check_room(repeat, (uint64_t)n, sizeof(double));
    }
    out.resize(start);
    BR_TRY(items.pin());
    return read_items(items, shape, repeat, sizeof(double),
                      [&](Py_ssize_t i, Shape& sh, uint64_t r) { return item(items[i], sh, r); });
}

// The error of a tolist call is dropped for the reader's own, except running out of depth: a
// tolist that returns its own object must end in RecursionError.
ErrorValue tolist_failed(ErrorValue (*own)()) {
    if (PyErr_ExceptionMatches(PyExc_RecursionError)) return take_current_error();
    PyErr_Clear();
    return own();
}

// An ndarray read in place of its tolist result: the same values in logical order, and its whole
// shape (an empty array keeps the axes after its zero-length one, which tolist would lose). false
// where tolist would fail, or give complex numbers to a reader that takes none. A complex array,
// an empty one too, sets *complex_values.
bool read_ndarray(PyObject* o, bool take_complex, std::vector<double>& re, std::vector<double>* im, Shape& shape,
                  bool* complex_values) {
    auto borrow = SharedBorrow::take(o);
    if (!borrow.ok()) return false;
    const NdArray& a = ndarray_of(o);
    const int64_t n = a.size();
    if (a.is_complex() && n > 0 && !take_complex) return false;
    shape.clear();
    for (int64_t d : a.shape()) shape.push_back(d);
    const size_t start = re.size();
    re.resize(start + (size_t)n);
    a.data.copy_to_row_major(re.data() + start);
    if (im) {
        im->resize(start + (size_t)n, 0.0);
        if (a.is_complex()) a.imag->copy_to_row_major(im->data() + start);
    }
    if (complex_values && a.is_complex()) *complex_values = true;
    return true;
}

// A buffer read in place of the tolist result (see buffer_read.h): its values appended, its whole
// shape. false where reading the tolist result would fail on a complex number. A complex buffer,
// an empty one too, sets *complex_values.
bool read_buffer(const BufferData& b, bool take_complex, std::vector<double>& re, std::vector<double>* im,
                 Shape& shape, bool* complex_values) {
    const int64_t n = b.size();
    if (b.is_complex() && n > 0 && !take_complex) return false;
    shape = b.shape();
    const size_t start = re.size();
    re.resize(start + (size_t)n);
    if (im) im->resize(start + (size_t)n);
    b.copy(re.data() + start, im ? im->data() + start : nullptr);
    if (complex_values && b.is_complex()) *complex_values = true;
    return true;
}

// ---- the one reader of nested data -----------------------------------------------------------
//
// Each level of the data is a buffer, a number, a list or tuple, an ndarray, or else an object
// whose tolist result is read in its place; data nested deeper than the recursion limit raises
// RecursionError. Three sets of rules read with it: the real values of `array`, the complex ones
// it reads where the real rules refuse, and the real values with their kinds of `build_array`.
// What differs is what each step takes:
//   buffer(b, shape)                       a buffer's values, or the refusal
//   number(o)                              a number read (its status), or nullopt: not a number
//   takes_sequence(o), sequence(...)       the sequences read item by item, and how
//   late_number(o)                         a number taken after the sequences (the real rules)
//   ndarray(o, shape)                      an ndarray's values, or the refusal
//   before_tolist(o)                       an object refused rather than listed (the kinds rules)
//   refused()                              the error for what no step takes (a failed tolist)
template <class Rules>
Status read_data(PyObject* o, Rules& rules, Shape& shape, uint64_t repeat = 1) {
    NestingGuard guard;
    BR_TRY(guard.enter(kWhere));
    shape.clear();
    if (BufferData b; b.open(o)) return rules.buffer(b, shape);
    if (std::optional<Status> s = rules.number(o)) return std::move(*s);
    if (rules.takes_sequence(o))
        return rules.sequence(o, shape, repeat,
                              [&](PyObject* item, Shape& sh, uint64_t r) { return read_data(item, rules, sh, r); });
    if (std::optional<Status> s = rules.late_number(o)) return std::move(*s);
    if (is_ndarray(o)) return rules.ndarray(o, shape);
    if (std::optional<Status> s = rules.before_tolist(o)) return std::move(*s);
    PyObject* listed = PyObject_CallMethod(o, "tolist", nullptr);
    if (!listed) return tolist_failed(Rules::refused);
    Ref hold(listed);
    return read_data(listed, rules, shape, repeat);
}

// The real values: lists only (a tuple is left to the complex rules), and no complex number.
// An empty complex array or buffer has no numbers to refuse: it is read, and `empty_complex`
// tells that it was.
struct RealRules {
    std::vector<double>& out;
    bool empty_complex = false;

    static ErrorValue refused() { return unsupported(); }
    Status buffer(const BufferData& b, Shape& shape) {
        return read_buffer(b, false, out, nullptr, shape, &empty_complex) ? Status() : unsupported();
    }
    std::optional<Status> number(PyObject* o) {
        if (plain_sequence(o)) return std::nullopt;
        const int k = complex_kind(o);
        if (k < 0) return Status(take_current_error());
        if (k != kNotComplex) return Status(unsupported());  // the complex rules take it
        double v;
        if (as_double(o, &v)) {
            out.push_back(v);
            return Status();
        }
        PyErr_Clear();
        return std::nullopt;
    }
    bool takes_sequence(PyObject* o) { return PyList_Check(o); }
    template <class Item>
    Status sequence(PyObject* list, Shape& shape, uint64_t repeat, Item&& item) {
        return read_real_sequence(
                list, out, shape, repeat,
                [&](PyObject* o) {
                    double v;
                    if (!real_value(o, &v)) {
                        PyErr_Clear();
                        return 0;
                    }
                    out.push_back(v);
                    return 1;
                },
                [] {}, item);
    }
    // An integer within 32 bits whose float conversion failed.
    std::optional<Status> late_number(PyObject* o) {
        if (PyTuple_CheckExact(o)) return std::nullopt;
        long v = PyLong_AsLong(o);
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return std::nullopt;
        }
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        out.push_back((double)v);
        return Status();
    }
    Status ndarray(PyObject* o, Shape& shape) {
        return read_ndarray(o, false, out, nullptr, shape, &empty_complex) ? Status() : unsupported();
    }
    std::optional<Status> before_tolist(PyObject*) { return std::nullopt; }
};

struct ComplexOut {
    std::vector<double>& re;
    std::vector<double>& im;
    bool& has_complex;
    void push(double r, double i) {
        re.push_back(r);
        im.push_back(i);
    }
};

// Numbers read without running code or making error objects; false for anything else.
bool read_plain_complex(PyObject* o, ComplexOut& out) {
    if (PyFloat_CheckExact(o)) {
        out.push(PyFloat_AS_DOUBLE(o), 0.0);
        return true;
    }
    if (PyComplex_CheckExact(o)) {
        Py_complex c = PyComplex_AsCComplex(o);
        out.push(c.real, c.imag);
        out.has_complex = true;
        return true;
    }
    if (PyLong_CheckExact(o) || PyBool_Check(o)) {
        double v;
        if (!as_double(o, &v)) {
            PyErr_Clear();  // an int beyond the double range: the general reader refuses it
            return false;
        }
        out.push(v, 0.0);
        return true;
    }
    return false;
}

// Real and complex values, from lists and tuples alike.
struct ComplexRules {
    ComplexOut& out;

    static ErrorValue refused() { return unsupported(); }
    Status buffer(const BufferData& b, Shape& shape) {
        bool c = false;
        read_buffer(b, true, out.re, &out.im, shape, &c);
        out.has_complex = out.has_complex || c;
        return {};
    }
    std::optional<Status> number(PyObject* o) {
        const int k = plain_sequence(o) ? kNotComplex : complex_kind(o);
        if (k < 0) return Status(take_current_error());
        if (k == kOtherComplex) {
            Result<Py_complex> z = other_complex_value(o);
            if (!z) return Status(z.take_error());
            out.push(z->real, z->imag);
            out.has_complex = true;
            return Status();
        }
        if (k == kNotComplex && !plain_sequence(o)) {
            double v;
            if (as_double(o, &v)) {
                out.push(v, 0.0);
                return Status();
            }
            PyErr_Clear();
        }
        if (k == kComplexType) {
            out.push(PyComplex_RealAsDouble(o), PyComplex_ImagAsDouble(o));
            out.has_complex = true;
            return Status();
        }
        return std::nullopt;
    }
    bool takes_sequence(PyObject* o) { return PyList_Check(o) || PyTuple_Check(o); }
    template <class Item>
    Status sequence(PyObject* seq, Shape& shape, uint64_t repeat, Item&& item) {
        Items items(seq);
        const Py_ssize_t n = items.size();
        if (n == 0) {
            shape = {0};
            return {};
        }
        reserve_more(out.re, (size_t)n);
        reserve_more(out.im, (size_t)n);
        return read_items(items, shape, repeat, 2 * sizeof(double),
                          [&](Py_ssize_t i, Shape& sh, uint64_t r) -> Status {
                              if (read_plain_complex(items[i], out)) {
                                  sh.clear();
                                  return {};
                              }
                              BR_TRY(items.pin());
                              return item(items[i], sh, r);
                          });
    }
    std::optional<Status> late_number(PyObject*) { return std::nullopt; }
    Status ndarray(PyObject* o, Shape& shape) {
        bool c = false;
        if (!read_ndarray(o, true, out.re, &out.im, shape, &c)) return unsupported();
        out.has_complex = out.has_complex || c;
        return {};
    }
    std::optional<Status> before_tolist(PyObject*) { return std::nullopt; }
};

struct Kinds {
    bool f = false, i = false, b = false;
    void merge(const Kinds& o) {
        f = f || o.f;
        i = i || o.i;
        b = b || o.b;
    }
};

// 1: a number, read; 0: not a number; -1: a number whose conversion failed (error set).
int read_number(PyObject* o, std::vector<double>& out, Kinds& k) {
    if (PyBool_Check(o)) {
        out.push_back(o == Py_True ? 1.0 : 0.0);
        k.b = true;
        return 1;
    }
    const bool is_float = PyFloat_Check(o);
    if (!is_float && !PyLong_Check(o)) return 0;
    double v;
    if (!as_double(o, &v)) return -1;  // an int beyond the double range
    out.push_back(v);
    (is_float ? k.f : k.i) = true;
    return 1;
}

// The real values and the kinds of the elements (float, int, bool): only Python's own numbers
// are numbers, lists and tuples alike are sequences, and no complex number is an element.
struct KindsRules {
    std::vector<double>& out;
    Kinds& kinds;

    static ErrorValue refused() { return non_numeric(); }
    Status buffer(const BufferData& b, Shape& shape) {
        if (!read_buffer(b, false, out, nullptr, shape, nullptr)) return non_numeric();
        if (b.size() > 0) {
            if (b.kind() == BufferKind::floating) kinds.f = true;
            else if (b.kind() == BufferKind::integer) kinds.i = true;
            else kinds.b = true;
        }
        return {};
    }
    std::optional<Status> number(PyObject* o) {
        const int r = read_number(o, out, kinds);
        if (r < 0) return Status(take_current_error());
        if (r > 0) return Status();
        return std::nullopt;
    }
    bool takes_sequence(PyObject* o) { return PyList_Check(o) || PyTuple_Check(o); }
    // The kinds of a flat run count only once the whole run is read.
    template <class Item>
    Status sequence(PyObject* seq, Shape& shape, uint64_t repeat, Item&& item) {
        Kinds fast;
        return read_real_sequence(
                seq, out, shape, repeat, [&](PyObject* o) { return read_number(o, out, fast); },
                [&] { kinds.merge(fast); }, item);
    }
    std::optional<Status> late_number(PyObject*) { return std::nullopt; }
    Status ndarray(PyObject* o, Shape& shape) {
        const size_t before = out.size();
        if (!read_ndarray(o, false, out, nullptr, shape, nullptr)) return non_numeric();
        if (out.size() > before) kinds.f = true;
        return {};
    }
    // A complex number is no element here, of whatever kind (NumPy's clongdouble lists itself).
    std::optional<Status> before_tolist(PyObject* o) {
        const int k = complex_kind(o);
        if (k == kNotComplex) return std::nullopt;
        return Status(k < 0 ? take_current_error() : non_numeric());
    }
};

// An array copied directly, row-major: what reading its tolist result would give, but its whole
// shape (that of an empty one too) and a complex one complex also when empty.
std::optional<Result<NdArray>> copy_of_array(PyObject* o) {
    auto borrow = SharedBorrow::take(o);
    if (!borrow.ok()) return std::nullopt;
    const NdArray& a = ndarray_of(o);
    Result<Array> d = a.data.to_row_major();
    if (!d) return Result<NdArray>(d.take_error());
    if (!a.imag) return Result<NdArray>(NdArray(std::move(d).value()));
    Result<Array> i = a.imag->to_row_major();
    if (!i) return Result<NdArray>(i.take_error());
    return Result<NdArray>(NdArray(std::move(d).value(), std::move(i).value()));
}

// The readers are called from other subsystems' entry points and operator slots too: a vector
// that cannot grow becomes MemoryError here rather than an exception crossing their boundary.
template <class F>
auto no_throw(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ScratchAllocationFailure& e) {
        return scratch_allocation_error(e.elements, e.item_bytes);
    } catch (const std::exception&) {
        return allocation_error_to("read the data");
    }
}

// Plain numbers, and exact lists and tuples of them, written straight into the array's storage:
// what the readers would give (a tuple of numbers is read as real numbers by the complex reader),
// without their intermediate vector. nullopt for anything else, which the readers then take; no
// Python code has run by then, so nothing is read twice.
// A buffer written straight into the array's storage: what the readers give for it.
std::optional<Result<NdArray>> buffer_data(PyObject* o) {
    BufferData b;
    if (!b.open(o)) return std::nullopt;
    const Shape shape = b.shape();
    const bool cplx = b.is_complex();
    Result<Array> re = Array::empty(shape);
    if (!re) return Result<NdArray>(re.take_error());
    if (!cplx) {
        b.copy(re->base(), nullptr);
        return Result<NdArray>(NdArray(std::move(re).value()));
    }
    Result<Array> im = Array::empty(shape);
    if (!im) return Result<NdArray>(im.take_error());
    b.copy(re->base(), im->base());
    return Result<NdArray>(NdArray(std::move(re).value(), std::move(im).value()));
}

std::optional<Result<NdArray>> plain_data(PyObject* o) {
    auto one = [](double v) -> Result<NdArray> {
        BR_ASSIGN(Array d, Array::scalar(v));
        return NdArray(std::move(d));
    };
    if (PyFloat_CheckExact(o)) return one(PyFloat_AS_DOUBLE(o));
    if (plain_number(o)) {
        double v;
        if (as_double(o, &v)) return one(v);
        PyErr_Clear();  // an int beyond the double range: the readers refuse it
        return std::nullopt;
    }
    if (!plain_sequence(o)) return std::nullopt;
    const bool list = PyList_CheckExact(o);
    const Py_ssize_t n = list ? PyList_GET_SIZE(o) : PyTuple_GET_SIZE(o);
    PyObject* const* items = list ? &PyList_GET_ITEM(o, 0) : &PyTuple_GET_ITEM(o, 0);
    if (n == 0) return std::nullopt;
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!plain_number(items[i])) return std::nullopt;
    const int64_t len = n;
    Result<Array> r = Array::empty({&len, 1});
    if (!r) return Result<NdArray>(r.take_error());
    double* out = r->base();
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!as_double(items[i], &out[i])) {
            PyErr_Clear();
            return std::nullopt;
        }
    }
    return Result<NdArray>(NdArray(std::move(r).value()));
}

Result<FlatReal> read_real_data(PyObject* o, bool& empty_complex) {
    return no_throw([&]() -> Result<FlatReal> {
        FlatReal r;
        RealRules rules{r.values};
        BR_TRY(read_data(o, rules, r.shape));
        empty_complex = rules.empty_complex;
        return r;
    });
}

Result<NdArray> from_python(PyObject* o);

}  // namespace

Result<FlatReal> flatten_real_data(PyObject* o) {
    bool empty_complex = false;
    return read_real_data(o, empty_complex);
}

Result<FlatComplex> flatten_complex_data(PyObject* o) {
    return no_throw([&]() -> Result<FlatComplex> {
        FlatComplex r;
        ComplexOut out{r.real, r.imag, r.has_complex};
        ComplexRules rules{out};
        BR_TRY(read_data(o, rules, r.shape));
        return r;
    });
}

Result<NestedValues> build_array_from_nested(PyObject* o) {
    return no_throw([&]() -> Result<NestedValues> {
        NestedValues r;
        Kinds k;
        KindsRules rules{r.values, k};
        BR_TRY(read_data(o, rules, r.shape));
        r.saw_float = k.f;
        r.saw_int = k.i;
        r.saw_bool = k.b;
        return r;
    });
}

Result<NdArray> ndarray_from_python(PyObject* o) {
    return no_throw([&] { return from_python(o); });
}

namespace {

Result<NdArray> from_python(PyObject* o) {
    if (auto r = plain_data(o)) return std::move(*r);
    if (auto r = buffer_data(o)) return std::move(*r);
    if (is_ndarray(o))
        if (auto r = copy_of_array(o)) return std::move(*r);
    {
        bool empty_complex = false;
        Result<FlatReal> r = read_real_data(o, empty_complex);
        if (!r && r.error().form() == ErrorValue::Form::Stopped) return r.take_error();
        if (r) {
            BR_ASSIGN(Array d, Array::from_values(r->shape, r->values));
            // Empty complex arrays nested in lists: no values, but a complex result, as NumPy's.
            if (!empty_complex) return NdArray(std::move(d));
            BR_ASSIGN(Array i, Array::from_values(r->shape, r->values));
            return NdArray(std::move(d), std::move(i));
        }
    }  // the real reader's error is dropped: the complex reader decides
    BR_ASSIGN(FlatComplex c, flatten_complex_data(o));
    BR_ASSIGN(Array d, Array::from_values(c.shape, c.real));
    if (!c.has_complex) return NdArray(std::move(d));
    BR_ASSIGN(Array i, Array::from_values(c.shape, c.imag));
    return NdArray(std::move(d), std::move(i));
}

}  // namespace

Result<PyObject*> dims_to_tuple(std::span<const int64_t> dims) {
    PyObject* t = PyTuple_New((Py_ssize_t)dims.size());
    if (!t) return take_current_error();
    for (size_t k = 0; k < dims.size(); ++k) {
        PyObject* v = PyLong_FromLongLong(dims[k]);
        if (!v) {
            Py_DECREF(t);
            return take_current_error();
        }
        PyTuple_SET_ITEM(t, (Py_ssize_t)k, v);
    }
    return t;
}

namespace creation {

Result<NdArray> array(PyObject* data) { return ndarray_from_python(data); }

Result<PyObject*> build_array(PyObject* data) {
    BR_ASSIGN(NestedValues v, build_array_from_nested(data));
    BR_ASSIGN(Array d, Array::from_values(v.shape, v.values));
    const long code = v.saw_float ? 0 : (v.saw_bool && !v.saw_int) ? 2 : 1;
    PyObject* arr = new_ndarray_object(NdArray(std::move(d)));
    if (!arr) return take_current_error();
    PyObject* c = PyLong_FromLong(code);
    if (!c) {
        Py_DECREF(arr);
        return take_current_error();
    }
    PyObject* t = PyTuple_New(2);
    if (!t) {
        Py_DECREF(arr);
        Py_DECREF(c);
        return take_current_error();
    }
    PyTuple_SET_ITEM(t, 0, arr);
    PyTuple_SET_ITEM(t, 1, c);
    return t;
}

}  // namespace creation
}  // namespace brontel
