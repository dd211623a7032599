/*
 * Matches a Python call's positional and keyword arguments to the parameter slots of an FnSpec,
 * converts single objects to C++ scalars and text, and turns C++ results back into Python objects.
 * match_fastcall and match_tuple_dict share one path: take_positional fills the leading slots,
 * place_keyword puts each keyword into its slot, and check_missing reports required parameters
 * left empty, so the slots must start cleared. It also builds method tables from specs, lets long
 * work done without the interpreter lock check for signals, and maps the C++ exception in flight
 * to a Python exception.
 */
#include "core/binding/binding.h"
#include "core/binding/nesting.h"
#include "core/binding/other_complex.h"
#include "core/record/system_memory.h"
#include "core/stop/stop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>

namespace brontel {
namespace {

// Two names give 'x' and 'y'; three give 'x', 'y', and 'z', with a comma before the last "and".
std::string quoted_list(const std::vector<const std::string*>& names) {
    std::string out;
    size_t n = names.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            if (n == 2) out += " and ";
            else if (i == n - 1) out += ", and ";
            else out += ", ";
        }
        out += "'" + *names[i] + "'";
    }
    return out;
}

// With n_required 1, n_positional 3 and 4 given, the text reads "takes from 1 to 3 positional
// arguments but 4 were given"; equal counts give one number.
ErrorValue too_many_positional(const FnSpec& s, Py_ssize_t given) {
    std::string m = s.label + " takes ";
    if (s.n_required == s.n_positional) m += std::to_string(s.n_positional);
    else m += "from " + std::to_string(s.n_required) + " to " + std::to_string(s.n_positional);
    m += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    return type_error(std::move(m));
}

// Index of the parameter named `key`, or -1. Keyword-only names are compared first.
int find_param(const FnSpec& s, PyObject* key) {
    int total = s.n_positional + s.n_kwonly;
    for (int i = 0; i < total; ++i)  // interned names: identity is the common case
        if (s.params[i].name_obj == key) return i;
    // A key that is no str matches nothing, and the caller reports it as unexpected.
    if (!PyUnicode_Check(key)) return -1;
    Py_ssize_t n;
    const char* k = PyUnicode_AsUTF8AndSize(key, &n);
    // A str without a UTF-8 form (a lone surrogate) cannot equal any parameter name, so the error
    // is dropped and the key counts as unknown.
    if (!k) {
        PyErr_Clear();
        return -1;
    }
    auto eq = [&](int i) {
        const std::string& nm = s.params[i].name;
        return nm.size() == (size_t)n && std::memcmp(nm.data(), k, (size_t)n) == 0;
    };
    for (int i = s.n_positional; i < total; ++i)
        if (eq(i)) return i;
    for (int i = 0; i < s.n_positional; ++i)
        if (eq(i)) return i;
    return -1;
}

// The name as UTF-8 for the message; characters that have no UTF-8 form (lone surrogates) are
// written as escapes rather than dropped.
std::string key_text(PyObject* key) {
    if (PyUnicode_Check(key)) {
        Py_ssize_t n;
        const char* k = PyUnicode_AsUTF8AndSize(key, &n);
        if (k) return std::string(k, (size_t)n);
        PyErr_Clear();
    }
    // A non-str key, or a str without UTF-8, goes through str() and is encoded with backslash
    // escapes; any failure is cleared and leaves an empty name, never a second exception.
    PyObject* r = PyObject_Str(key);
    std::string out;
    if (r) {
        PyObject* b = PyUnicode_AsEncodedString(r, "utf-8", "backslashreplace");
        if (b) {
            out.assign(PyBytes_AS_STRING(b), (size_t)PyBytes_GET_SIZE(b));
            Py_DECREF(b);
        }
        Py_DECREF(r);
    }
    PyErr_Clear();
    return out;
}

Status place_keyword(const FnSpec& s, PyObject* key, PyObject* value, PyObject** slots) {
    int i = find_param(s, key);
    if (i < 0) return type_error(s.label + " got an unexpected keyword argument '" + key_text(key) + "'");
    // A slot already filled, by position or by an earlier keyword, gives the duplicate error.
    if (slots[i]) return type_error(s.label + " got multiple values for argument '" + s.params[i].name + "'");
    slots[i] = value;
    return {};
}

Status check_missing(const FnSpec& s, Py_ssize_t npos_given, PyObject** slots) {
    // Positional gaps are reported alone; keyword-only parameters are checked only once every
    // required positional slot is filled. With 1 of 3 required given by position and the third by
    // keyword, only the second is listed.
    if (npos_given < s.n_required) {
        std::vector<const std::string*> missing;
        // Slots below npos_given were filled by position, so the search starts after them.
        for (int i = (int)npos_given; i < s.n_required; ++i)
            if (!slots[i]) missing.push_back(&s.params[i].name);
        if (!missing.empty()) {
            return type_error(s.label + " missing " + std::to_string(missing.size()) + " required positional " +
                              (missing.size() == 1 ? "argument" : "arguments") + ": " + quoted_list(missing));
        }
    }
    std::vector<const std::string*> missing_kw;
    for (int i = s.n_positional; i < s.n_positional + s.n_kwonly; ++i)
        if (!slots[i] && s.params[i].kind == DefaultKind::Required) missing_kw.push_back(&s.params[i].name);
    if (!missing_kw.empty()) {
        return type_error(s.label + " missing " + std::to_string(missing_kw.size()) + " required keyword " +
                          (missing_kw.size() == 1 ? "argument" : "arguments") + ": " + quoted_list(missing_kw));
    }
    return {};
}

Status take_positional(const FnSpec& s, PyObject* const* args, Py_ssize_t nargs, PyObject** slots,
                       VarArgs* varargs_out) {
    // At most n_positional arguments take slots; the rest become varargs for a *args spec,
    // borrowed from the caller's array, or are refused with the full count given.
    Py_ssize_t npos = nargs < s.n_positional ? nargs : s.n_positional;
    for (Py_ssize_t i = 0; i < npos; ++i) slots[i] = args[i];
    if (s.varargs) {
        *varargs_out = VarArgs{args + npos, nargs - npos};
    } else if (nargs > s.n_positional) {
        return too_many_positional(s, nargs);
    }
    return {};
}

}  // namespace

Status match_fastcall(const FnSpec& s, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      PyObject** slots, VarArgs* varargs_out) {
    // The vectorcall count may carry the offset flag; masking it gives the real positional count,
    // and the keyword values follow those arguments in args.
    nargs = PyVectorcall_NARGS(nargs);
    Status st = take_positional(s, args, nargs, slots, varargs_out);
    if (!st) return st;
    if (kwnames) {
        Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t j = 0; j < nk; ++j) {
            Status k = place_keyword(s, PyTuple_GET_ITEM(kwnames, j), args[nargs + j], slots);
            if (!k) return k;
        }
    }
    // nargs counts every positional given, varargs included, so no slot before it is reported
    // missing.
    return check_missing(s, nargs, slots);
}

Status match_tuple_dict(const FnSpec& s, PyObject* args, PyObject* kwargs, PyObject** slots,
                        VarArgs* varargs_out) {
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    // The tuple's own item array serves as the argument array, so varargs borrow from the tuple.
    Status st = take_positional(s, &PyTuple_GET_ITEM(args, 0), nargs, slots, varargs_out);
    if (!st) return st;
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        // Dictionary order decides which bad keyword is reported first.
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            Status k = place_keyword(s, key, value, slots);
            if (!k) return k;
        }
    }
    return check_missing(s, nargs, slots);
}

ErrorValue argument_error(ErrorValue e, const ParamSpec& p) {
    return with_added_note(std::move(e), "while processing '" + p.name + "'");
}

Result<double> to_double(PyObject* o) {
    // Exact floats take the fast path; float subclasses and other numbers go through
    // PyFloat_AsDouble.
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    // A complex number of any kind is refused as the float conversion refuses a complex, also
    // where it has a float conversion of its own (NumPy's complex scalars), which drops the
    // imaginary part.
    if (const int k = complex_kind(o); k != kNotComplex) {
        // A negative kind means the check itself raised; that error is passed on.
        if (k < 0) return take_current_error();
        return type_error(std::string("must be real number, not ") + Py_TYPE(o)->tp_name);
    }
    double d = PyFloat_AsDouble(o);
    // -1.0 is a legal value, so only a pending error marks failure.
    if (d == -1.0 && PyErr_Occurred()) return take_current_error();
    return d;
}

static_assert(sizeof(long) == sizeof(int64_t), "the signed integer kind is the interpreter's C long");

Result<int64_t> to_int64(PyObject* o) {
    // The C long conversion, so that its own OverflowError text reaches the caller.
    long v = PyLong_AsLong(o);
    if (v == -1 && PyErr_Occurred()) return take_current_error();
    return (int64_t)v;
}

Result<int32_t> to_int32(PyObject* o) {
    BR_ASSIGN(int64_t v, to_int64(o));
    // A value beyond the 32-bit range, such as 2**31, is refused with OverflowError.
    if (v < INT32_MIN || v > INT32_MAX) return overflow_error("out of range integral type conversion attempted");
    return (int32_t)v;
}

Result<uint64_t> to_uint64(PyObject* o) {
    PyObject* num = nullptr;
    if (PyLong_Check(o)) {
        num = Py_NewRef(o);
    } else {
        // Other objects must offer __index__, so a float is refused; a negative value fails in the
        // unsigned conversion with OverflowError.
        num = PyNumber_Index(o);
        if (!num) return take_current_error();
    }
    unsigned long long v = PyLong_AsUnsignedLongLong(num);
    Py_DECREF(num);
    if (v == (unsigned long long)-1 && PyErr_Occurred()) return take_current_error();
    return (uint64_t)v;
}

Result<bool> to_bool(PyObject* o) {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    // Boolean scalars of NumPy: numpy.bool_ / numpy.bool, read through their truth-value slot.
    PyTypeObject* tp = Py_TYPE(o);
    // The type's __module__ and name identify NumPy's bool scalar without importing NumPy; the
    // name after the last dot must be bool_ or bool.
    PyObject* mod = PyObject_GetAttrString((PyObject*)tp, "__module__");
    bool numpy_bool = false;
    if (mod) {
        if (PyUnicode_Check(mod) && PyUnicode_CompareWithASCIIString(mod, "numpy") == 0) {
            const char* nm = tp->tp_name;
            const char* dot = std::strrchr(nm, '.');
            std::string_view bare = dot ? dot + 1 : nm;
            numpy_bool = bare == "bool_" || bare == "bool";
        }
        Py_DECREF(mod);
    }
    // A missing __module__ leaves an error that must not stay set under the mismatch error below.
    PyErr_Clear();
    if (!numpy_bool) return type_mismatch_error(o, "bool");
    if (!tp->tp_as_number || !tp->tp_as_number->nb_bool) {
        return type_error(std::string("object of type '") + tp->tp_name + "' does not define a '__bool__' conversion");
    }
    int r = tp->tp_as_number->nb_bool(o);
    // A negative truth value means __bool__ raised.
    if (r < 0) return take_current_error();
    return r != 0;
}

Result<std::string_view> to_text(PyObject* o) {
    if (!PyUnicode_Check(o)) return type_mismatch_error(o, "str");
    Py_ssize_t n;
    // The view points into the str's cached UTF-8 text, valid only while the object lives.
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) return take_current_error();
    return std::string_view(s, (size_t)n);
}

Status check_sequence(PyObject* o) {
    // A str supports the sequence protocol, so it is refused by name first.
    if (PyUnicode_Check(o)) return type_error("Can't extract `str` to a sequence: a str is not taken as a sequence of items");
    if (!PySequence_Check(o)) return type_mismatch_error(o, "Sequence");
    return {};
}

Result<Py_ssize_t> sequence_length(PyObject* o, size_t item_bytes) {
    // Exact lists and tuples are sized directly; any other object runs its length method, which
    // may raise.
    const Py_ssize_t n = PyList_CheckExact(o) ? PyList_GET_SIZE(o)
                         : PyTuple_CheckExact(o) ? PyTuple_GET_SIZE(o)
                                                 : PySequence_Size(o);
    if (n < 0) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            return allocation_error_to("read a sequence of more than " + std::to_string(PY_SSIZE_T_MAX) + " items");
        }
        if (!PyErr_ExceptionMatches(PyExc_Exception)) return take_current_error();
        PyErr_Clear();
        return Py_ssize_t{-1};
    }
    uint64_t bytes;
    // With 10**9 items of 8 bytes, 8e9 bytes are compared with memory plus swap; a product that
    // overflows 64 bits is refused too.
    if (__builtin_mul_overflow((uint64_t)n, (uint64_t)item_bytes, &bytes) || bytes > memory_and_swap())
        return scratch_allocation_error((uint64_t)n, item_bytes);
    return n;
}

PyObject* to_py(NdArray&& a) { return new_ndarray_object(std::move(a)); }

PyObject* to_py(std::pair<NdArray, NdArray>&& p) {
    // Each object made before a failure is released, so a failed pair leaves no array object
    // behind.
    PyObject* a = new_ndarray_object(std::move(p.first));
    if (!a) return nullptr;
    PyObject* b = new_ndarray_object(std::move(p.second));
    if (!b) {
        Py_DECREF(a);
        return nullptr;
    }
    PyObject* t = PyTuple_New(2);
    if (!t) {
        Py_DECREF(a);
        Py_DECREF(b);
        return nullptr;
    }
    PyTuple_SET_ITEM(t, 0, a);
    PyTuple_SET_ITEM(t, 1, b);
    return t;
}

PyObject* to_py(std::tuple<NdArray, NdArray, NdArray>&& t) {
    PyObject* out = PyTuple_New(3);
    if (!out) return nullptr;
    NdArray* items[3] = {&std::get<0>(t), &std::get<1>(t), &std::get<2>(t)};
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyObject* a = new_ndarray_object(std::move(*items[i]));
        if (!a) {
            Py_DECREF(out);  // releases the objects already made
            return nullptr;
        }
        PyTuple_SET_ITEM(out, i, a);
    }
    return out;
}

PyObject* to_py(std::vector<NdArray>&& v) {
    // The list starts with null items, so dropping it after a failure frees only the arrays
    // already placed.
    PyObject* list = PyList_New((Py_ssize_t)v.size());
    if (!list) return nullptr;
    for (size_t i = 0; i < v.size(); ++i) {
        PyObject* a = new_ndarray_object(std::move(v[i]));
        if (!a) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, (Py_ssize_t)i, a);
    }
    return list;
}

bool method_defs(const MethodItem* items, size_t n, PyMethodDef* out) {
    for (size_t i = 0; i < n; ++i) {
        // prepare runs before name and doc are read; the table keeps pointers into the spec's
        // strings, which must outlive it.
        Status p = prepare(*items[i].spec);
        if (!p) {
            std::move(p.error()).raise();
            return false;
        }
        const FnSpec& s = *items[i].spec;
        out[i] = PyMethodDef{s.name.c_str(), items[i].meth, items[i].flags, s.doc.c_str()};
    }
    out[n] = PyMethodDef{nullptr, nullptr, 0, nullptr};
    return true;
}

void raise_self_borrow_conflict(bool exclusive) {
    PyErr_SetString(PyExc_RuntimeError, exclusive ? "Already borrowed" : "Already mutably borrowed");
}

Status signals_while_released() {
    PyThreadState* ts = detail::released_state;
    // No saved state means this thread holds the lock, so no check is needed here.
    if (!ts) return {};
    // At interpreter exit the thread may be ended here by a forced unwind, which without_gil lets
    // pass; the state is not released twice, as this thread then never returns.
    PyEval_RestoreThread(ts);
    Status s;
    if (PyErr_CheckSignals() < 0) s = take_current_error();
    // The lock is released again with the same state, so without_gil's later restore still pairs
    // with it.
    PyEval_SaveThread();
    return s;
}

namespace {

// The pool's and long loops' question (core/stop/stop.h). Only the main thread runs signal
// handlers: one that released the lock takes it back only there (the process's first thread,
// whose id is the process's; an interpreter embedded on another thread is not asked while the
// lock is released), so that no other thread waits for the lock for nothing. The main thread is
// never ended by a forced unwind while it asks.
bool handler_raised() {
    if (PyThreadState* ts = detail::released_state) {
        if (syscall(SYS_gettid) != getpid()) return false;
        PyEval_RestoreThread(ts);
        const bool raised = PyErr_CheckSignals() < 0;
        if (raised) keep_handler_exception();
        PyEval_SaveThread();
        return raised;
    }
    if (PyErr_CheckSignals() >= 0) return false;
    keep_handler_exception();
    return true;
}
// The comma expression stores the check while this file's globals are initialised and gives a bool
// to bind.
const bool g_handler_check_set = (pool::g_handler_check.store(handler_raised), true);

}  // namespace

// A forced unwind has no exception object: its handler binds a null reference by design, which
// the sanitizer's null check would report.
__attribute__((no_sanitize("null"))) PyObject* raise_cpp_exception(std::string_view fn) {
    // The text of an allocation failure is itself allocated: when even that fails, the
    // interpreter's own MemoryError is raised.
    auto no_memory = [](auto make) {
        try {
            make().raise();
        } catch (const std::exception&) {
            PyErr_NoMemory();
        }
    };
    auto running = [fn] { return allocation_error_to(fn.empty() ? "complete the operation" : "run " + std::string(fn)); };
    try {
        // Rethrowing sorts the active exception by type; the order matters, as bad_alloc,
        // length_error and RecursionLimitExceeded are std::exceptions and would otherwise reach
        // the SystemError branch.
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const ScratchAllocationFailure& e) {
        no_memory([&] { return scratch_allocation_error(e.elements, e.item_bytes); });
    } catch (const std::bad_alloc&) {
        no_memory(running);
    } catch (const std::length_error&) {  // a container asked for more than it can ever hold
        no_memory(running);
    } catch (const RecursionLimitExceeded& e) {
        // The exception's own text becomes the RecursionError message.
        PyErr_SetString(PyExc_RecursionError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
    // Every branch leaves an error set, so null is the entry's failure value.
    return nullptr;
}

}  // namespace brontel
