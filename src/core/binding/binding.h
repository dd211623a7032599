// The binding layer: one generic entry point per calling convention turns a Python call into a
// call of a plain C++ body. The body's parameter types select the conversions:
//
//   const NdArray&        array, shared borrow         NdArray&             array, exclusive borrow
//   const NdArray*        optional array (None/absent -> nullptr)
//   double                float                        int64_t              signed integer
//   int32_t               32-bit integer               uint64_t             unsigned size
//   bool                  bool                         std::string_view     text (borrowed)
//   std::string           text (copied)                PyObject*            any object (borrowed)
//   std::optional<T>      None or omitted -> nullopt   VarArgs              surplus positional args
//   BytesView             bytes (or subclass), borrowed
//   std::vector<double|int64_t|uint64_t|NdArray>       sequences
//
// A body returns a value or Result<value>: NdArray, std::pair<NdArray, NdArray>,
// std::tuple<NdArray, NdArray, NdArray>, std::vector<NdArray>, double, int64_t, uint64_t, bool, std::string, None_t, or PyObject*
// (a new reference, returned as it is). Parameter names and defaults come from the text signature.
#pragma once

#include <Python.h>
#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/binding/object.h"
#include "core/binding/signature.h"

namespace brontel {

enum class Gil : unsigned char { Held, Released };

struct None_t {};
inline constexpr None_t None{};

// Surplus positional arguments of a `*args` entry point: borrowed from the caller's argument
// array (or tuple) for the duration of the call, so that no tuple is made for them.
struct VarArgs {
    PyObject* const* items = nullptr;
    Py_ssize_t n = 0;
    Py_ssize_t size() const { return n; }
    PyObject* operator[](Py_ssize_t i) const { return items[i]; }
};

// ---- argument matching -------------------------------------------------------------------

// Fills `slots` (one per parameter: positional, then keyword-only) with borrowed references.
// `varargs_out` receives the surplus positional arguments of `*args` entry points.
Status match_fastcall(const FnSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      PyObject** slots, VarArgs* varargs_out);
Status match_tuple_dict(const FnSpec& spec, PyObject* args, PyObject* kwargs, PyObject** slots,
                        VarArgs* varargs_out);

// Adds the note "while processing '<name>'" to a conversion failure.
ErrorValue argument_error(ErrorValue e, const ParamSpec& p);

// ---- conversions ---------------------------------------------------------------------------

Result<double> to_double(PyObject* o);
Result<int64_t> to_int64(PyObject* o);
Result<int32_t> to_int32(PyObject* o);
Result<uint64_t> to_uint64(PyObject* o);
Result<bool> to_bool(PyObject* o);
Result<std::string_view> to_text(PyObject* o);
// Sequence kinds: refuse str, require the sequence protocol, convert items in order.
Status check_sequence(PyObject* o);
// The length a sequence reports, or -1 when it reports none (that failure is ignored, unless it
// is no `Exception`, such as KeyboardInterrupt). A length whose items, `item_bytes` each, need
// more than the machine's memory and swap is refused with MemoryError before any item is read,
// and so is one beyond the interpreter's sizes (its length query raises OverflowError): reading
// such a sequence could only end when memory runs out.
Result<Py_ssize_t> sequence_length(PyObject* o, size_t item_bytes);
// Counts one more item read; every 4096th lets a pending signal (Ctrl-C) raise, so reading a long
// sequence can be interrupted. false with the signal handler's error set.
inline bool poll_signals(size_t& count) { return (++count & 4095) != 0 || PyErr_CheckSignals() == 0; }
// Calls f on each item in iteration order, polling signals as it goes.
template <class F>
Status iterate_items(PyObject* o, F&& f) {
    PyObject* it = PyObject_GetIter(o);
    if (!it) return take_current_error();
    size_t count = 0;
    while (PyObject* item = PyIter_Next(it)) {
        Status s = f(item);
        Py_DECREF(item);
        if (s && !poll_signals(count)) s = take_current_error();
        if (!s) {
            Py_DECREF(it);
            return s;
        }
    }
    Py_DECREF(it);
    if (PyErr_Occurred()) return take_current_error();
    return {};
}

template <class P>
struct Arg;  // holds a converted argument of body parameter type P

template <class T, class F>
struct ScalarArg {
    T v{};
    Status set(PyObject* o, const ParamSpec&) {
        Result<T> r = F::conv(o);
        if (!r) return r.take_error();
        v = *r;
        return {};
    }
    T get() { return v; }
};
struct DoubleConv { static Result<double> conv(PyObject* o) { return to_double(o); } };
struct Int64Conv { static Result<int64_t> conv(PyObject* o) { return to_int64(o); } };
struct Int32Conv { static Result<int32_t> conv(PyObject* o) { return to_int32(o); } };
struct UInt64Conv { static Result<uint64_t> conv(PyObject* o) { return to_uint64(o); } };
struct BoolConv { static Result<bool> conv(PyObject* o) { return to_bool(o); } };
struct TextConv { static Result<std::string_view> conv(PyObject* o) { return to_text(o); } };

template <> struct Arg<double> : ScalarArg<double, DoubleConv> {};
template <> struct Arg<int64_t> : ScalarArg<int64_t, Int64Conv> {};
template <> struct Arg<int32_t> : ScalarArg<int32_t, Int32Conv> {};
template <> struct Arg<uint64_t> : ScalarArg<uint64_t, UInt64Conv> {};
template <> struct Arg<bool> : ScalarArg<bool, BoolConv> {};
template <> struct Arg<std::string_view> : ScalarArg<std::string_view, TextConv> {};

template <>
struct Arg<std::string> {
    std::string v;
    Status set(PyObject* o, const ParamSpec&) {
        BR_ASSIGN(auto t, to_text(o));
        v.assign(t);
        return {};
    }
    std::string get() { return std::move(v); }
};

template <>
struct Arg<PyObject*> {
    PyObject* v = nullptr;
    Status set(PyObject* o, const ParamSpec&) {
        v = o;
        return {};
    }
    PyObject* get() { return v; }
};

// The contents of a bytes object (or subclass), borrowed for the call.
struct BytesView {
    const char* data = nullptr;
    size_t size = 0;
};

template <>
struct Arg<BytesView> {
    BytesView v;
    Status set(PyObject* o, const ParamSpec&) {
        if (!PyBytes_Check(o)) return type_mismatch_error(o, "bytes");
        v = {PyBytes_AS_STRING(o), (size_t)PyBytes_GET_SIZE(o)};
        return {};
    }
    BytesView get() { return v; }
};

template <>
struct Arg<VarArgs> {
    VarArgs v;
    VarArgs get() { return v; }
};

template <>
struct Arg<const NdArray&> {
    NdArray* a = nullptr;
    SharedBorrow guard;
    Status set(PyObject* o, const ParamSpec&) {
        if (!is_ndarray(o)) return type_mismatch_error(o, "ndarray");
        BR_ASSIGN(guard, SharedBorrow::take(o));
        a = &ndarray_of(o);
        return {};
    }
    const NdArray& get() { return *a; }
};

template <>
struct Arg<NdArray&> {
    NdArray* a = nullptr;
    ExclusiveBorrow guard;
    Status set(PyObject* o, const ParamSpec&) {
        if (!is_ndarray(o)) return type_mismatch_error(o, "ndarray");
        BR_ASSIGN(guard, ExclusiveBorrow::take(o));
        a = &ndarray_of(o);
        return {};
    }
    NdArray& get() { return *a; }
};

template <>
struct Arg<const NdArray*> {
    Arg<const NdArray&> inner;
    bool present = false;
    static constexpr bool optional = true;
    Status set(PyObject* o, const ParamSpec& p) {
        if (o == Py_None && p.kind == DefaultKind::None) return {};
        present = true;
        return inner.set(o, p);
    }
    const NdArray* get() { return present ? inner.a : nullptr; }
};

// None maps to nullopt for a parameter whose default is None and for a required one (which then
// must be given, None included); a parameter with a literal default refuses None.
template <class T>
struct Arg<std::optional<T>> {
    Arg<T> inner;
    bool present = false;
    static constexpr bool optional = true;
    Status set(PyObject* o, const ParamSpec& p) {
        if (o == Py_None && (p.kind == DefaultKind::None || p.kind == DefaultKind::Required)) return {};
        present = true;
        return inner.set(o, p);
    }
    std::optional<T> get() { return present ? std::optional<T>(inner.get()) : std::nullopt; }
};

template <class T>
struct Arg<std::vector<T>> {
    std::vector<T> v;
    Status set(PyObject* o, const ParamSpec& p) {
        BR_TRY(check_sequence(o));
        // The length sizes the vector; a length that the object does not vouch for (anything but
        // a list or tuple) reserves at most a few megabytes.
        BR_ASSIGN(const Py_ssize_t n, sequence_length(o, sizeof(T)));
        if (n >= 0) {
            constexpr size_t kUntrusted = (size_t{1} << 22) / sizeof(T);
            bool trusted = PyList_CheckExact(o) || PyTuple_CheckExact(o);
            v.reserve(trusted ? (size_t)n : std::min((size_t)n, kUntrusted));
        }
        return iterate_items(o, [&](PyObject* item) -> Status {
            if constexpr (std::is_same_v<T, NdArray>) {
                Arg<const NdArray&> a;
                BR_TRY(a.set(item, p));
                BR_ASSIGN(NdArray copy, a.get().clone());
                v.push_back(std::move(copy));
            } else {
                Arg<T> a;
                BR_TRY(a.set(item, p));
                v.push_back(a.get());
            }
            return {};
        });
    }
    std::vector<T> get() { return std::move(v); }
};

template <class P>
concept AbsentAllowed = requires { Arg<P>::optional; };

// ---- results -------------------------------------------------------------------------------

PyObject* to_py(NdArray&& a);
PyObject* to_py(std::pair<NdArray, NdArray>&& p);
PyObject* to_py(std::tuple<NdArray, NdArray, NdArray>&& t);
PyObject* to_py(std::vector<NdArray>&& v);
inline PyObject* to_py(double d) { return PyFloat_FromDouble(d); }
inline PyObject* to_py(int64_t i) { return PyLong_FromLongLong(i); }
inline PyObject* to_py(int32_t i) { return PyLong_FromLong(i); }
inline PyObject* to_py(uint64_t i) { return PyLong_FromUnsignedLongLong(i); }
inline PyObject* to_py(bool b) { return Py_NewRef(b ? Py_True : Py_False); }
inline PyObject* to_py(const std::string& s) { return PyUnicode_FromStringAndSize(s.data(), (Py_ssize_t)s.size()); }
inline PyObject* to_py(None_t) { return Py_NewRef(Py_None); }
inline PyObject* to_py(PyObject* o) { return o; }
template <class T>
PyObject* to_py(Result<T>&& r) {
    if (!r) {
        std::move(r.error()).raise();
        return nullptr;
    }
    return to_py(std::move(r).value());
}
inline PyObject* to_py(Status&& s) {
    if (!s) {
        std::move(s.error()).raise();
        return nullptr;
    }
    return Py_NewRef(Py_None);
}

// ---- running bodies ------------------------------------------------------------------------

template <class F>
struct FnTraits;
template <class R, class... Ps>
struct FnTraits<R (*)(Ps...)> {
    using Ret = R;
    using Params = std::tuple<Ps...>;
};

namespace detail {
// The thread state without_gil saved on this thread while its body runs, else null.
inline thread_local PyThreadState* released_state = nullptr;
}  // namespace detail

// Runs f with the interpreter lock released; the body must not touch Python objects.
// The lock is taken back on the normal path and on the exception path, never by a destructor:
// at interpreter exit, asking for the lock may end the thread with a forced unwind (3.11 does;
// later versions park the thread), and an unwind leaving a destructor ends in std::terminate.
template <class F>
__attribute__((no_sanitize("null"))) auto without_gil(F&& f) -> decltype(f()) {
    using R = decltype(f());
    PyThreadState* ts = PyEval_SaveThread();
    detail::released_state = ts;
    auto take_back = [ts] {
        detail::released_state = nullptr;
        PyEval_RestoreThread(ts);
    };
    if constexpr (std::is_void_v<R>) {
        try {
            f();
        } catch (abi::__forced_unwind&) {
            throw;  // the thread is being ended: the lock is not taken back
        } catch (...) {
            take_back();
            throw;
        }
        take_back();
    } else {
        std::optional<R> r;
        try {
            r.emplace(f());
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            take_back();
            throw;
        }
        take_back();
        return std::move(*r);
    }
}

// For long work inside without_gil, between its pieces: takes the interpreter lock back for a
// moment so that pending signal handlers run (Ctrl-C, on the main thread), as
// PyErr_CheckSignals does for work that holds the lock. The error a handler raised, kept until
// the body returns it (the binding raises it once the lock is back); nothing outside without_gil.
Status signals_while_released();

// Converts the C++ exception being handled into a Python exception. Call it only from a
// `catch (...)` handler: a forced unwind (a thread ended at interpreter exit) is rethrown, so it
// travels on to the thread's start. An allocation failure without a size of its own says which
// function `fn` ("sort()") could not run: "Unable to allocate memory to run sort()".
PyObject* raise_cpp_exception(std::string_view fn = {});

// Raises a failed status (the entry then returns its failure value).
inline bool failed(Status& s) {
    if (s.ok()) [[likely]] return false;
    std::move(s.error()).raise();
    return true;
}

namespace detail {

template <class P>
Status fill_arg(Arg<P>& arg, PyObject* o, const ParamSpec& p) {
    if (!o) {
        switch (p.kind) {
            case DefaultKind::None:
                o = Py_None;
                break;
            case DefaultKind::Literal:
                o = p.literal;
                break;
            default:
                if constexpr (AbsentAllowed<P> || std::is_same_v<P, PyObject*>) return {};
                else return system_error("parameter '" + p.name + "' has no usable default");
        }
    }
    Status s = arg.set(o, p);
    if (!s) return argument_error(s.take_error(), p);
    return {};
}

template <class Tuple, size_t... I>
Status fill_all(Tuple& args, PyObject** slots, const FnSpec& spec, const VarArgs& varargs, std::index_sequence<I...>) {
    Status st;
    size_t slot = 0;
    auto one = [&](auto& arg) -> bool {
        using A = std::decay_t<decltype(arg)>;
        if constexpr (std::is_same_v<A, Arg<VarArgs>>) {
            arg.v = varargs;
        } else if constexpr (std::is_same_v<A, Arg<PyObject*>>) {
            // A given object is taken as it is: no status is made on that road.
            PyObject* o = slots[slot];
            const ParamSpec& p = spec.params[slot];
            ++slot;
            if (o) [[likely]] {
                arg.v = o;
                return true;
            }
            st = fill_arg(arg, o, p);
        } else {
            st = fill_arg(arg, slots[slot], spec.params[slot]);
            ++slot;
        }
        return st.ok();
    };
    (void)(one(std::get<I>(args)) && ...);
    return st;
}

template <auto Body, Gil G, class Tuple, size_t... I>
PyObject* call_body(Tuple& args, std::index_sequence<I...>) {
    if constexpr (G == Gil::Released) {
        auto r = without_gil([&] { return Body(std::get<I>(args).get()...); });
        return to_py(std::move(r));
    } else {
        return to_py(Body(std::get<I>(args).get()...));
    }
}

// Clears the slots that matching and a body of N parameters read (those of its parameters and of
// its signature's), not the whole array: N single stores, a loop only for a longer signature.
template <size_t N>
inline void clear_slots(PyObject** slots, const FnSpec& s) {
    constexpr size_t n = N < kMaxParams + 1 ? N : kMaxParams + 1;
    [&]<size_t... I>(std::index_sequence<I...>) { ((slots[I] = nullptr), ...); }(std::make_index_sequence<n>{});
    const size_t used = (size_t)(s.n_positional + s.n_kwonly);
    for (size_t i = n; i < used && i <= kMaxParams; ++i) slots[i] = nullptr;
}

// Every parameter given by position and nothing else: the slots are the arguments, which is what
// matching would conclude.
inline bool all_positional(const FnSpec& s, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                           PyObject** slots) {
    const Py_ssize_t n = PyVectorcall_NARGS(nargs);
    if (kwnames || s.varargs || s.n_kwonly != 0 || n != s.n_positional) return false;
    for (Py_ssize_t i = 0; i < n; ++i) slots[i] = args[i];
    return true;
}

template <class Params>
struct ArgsOf;
template <class... Ps>
struct ArgsOf<std::tuple<Ps...>> {
    using type = std::tuple<Arg<Ps>...>;
};

}  // namespace detail

// Entry point of a module function (METH_FASTCALL | METH_KEYWORDS).
template <auto Body, FnSpec* S, Gil G = Gil::Held>
PyObject* fn_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    using Traits = FnTraits<decltype(Body)>;
    using Params = typename Traits::Params;
    constexpr size_t N = std::tuple_size_v<Params>;
    try {
        PyObject* slots[kMaxParams + 1];
        detail::clear_slots<N>(slots, *S);
        VarArgs varargs;
        if (!detail::all_positional(*S, args, nargs, kwnames, slots)) {
            Status m = match_fastcall(*S, args, nargs, kwnames, slots, &varargs);
            if (failed(m)) return nullptr;
        }
        typename detail::ArgsOf<Params>::type holders;
        Status st = detail::fill_all(holders, slots, *S, varargs, std::make_index_sequence<N>{});
        if (failed(st)) return nullptr;
        return detail::call_body<Body, G>(holders, std::make_index_sequence<N>{});
    } catch (...) {
        return raise_cpp_exception(S->label);
    }
}

// Entry point of a function without parameters (METH_NOARGS).
template <auto Body, Gil G = Gil::Held>
PyObject* noargs_entry(PyObject*, PyObject*) {
    try {
        if constexpr (G == Gil::Released) return to_py(without_gil([] { return Body(); }));
        else return to_py(Body());
    } catch (...) {
        return raise_cpp_exception();
    }
}

// Entry point of a function not built yet: NotImplementedError("<name>() is not implemented yet").
// The arguments are matched first, so the matching errors hold for every registered function.
template <FnSpec* S>
PyObject* placeholder_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[kMaxParams + 1] = {};
    VarArgs varargs;
    Status m = match_fastcall(*S, args, nargs, kwnames, slots, &varargs);
    if (failed(m)) return nullptr;
    std::string msg = S->name + "() is not implemented yet";
    PyErr_SetString(PyExc_NotImplementedError, msg.c_str());
    return nullptr;
}

// ---- methods of the module's classes ---------------------------------------------------------
// The body's first parameter is the object's payload: `const T&` takes a shared borrow of the
// object, `T&` an exclusive one; a conflict on the object itself carries no note.

// Borrow conflicts on the object a method, getter or slot is called on: the interpreter's error
// is set. Kept out of line so that the borrow itself stays a few instructions.
[[gnu::cold]] void raise_self_borrow_conflict(bool exclusive);

// `set` borrows the object; on a conflict it sets the interpreter's error and returns false.
template <class P>
struct SelfArg;
template <class T>
struct SelfArg<const T&> {
    T* p = nullptr;
    SharedBorrow guard;
    bool set(PyObject* self) {
        BorrowFlag& f = borrow_of(self);
        if (!f.try_shared()) [[unlikely]] {
            raise_self_borrow_conflict(false);
            return false;
        }
        guard = SharedBorrow(&f);
        p = &reinterpret_cast<PyBox<T>*>(self)->value;
        return true;
    }
    const T& get() { return *p; }
};
template <class T>
struct SelfArg<T&> {
    T* p = nullptr;
    ExclusiveBorrow guard;
    bool set(PyObject* self) {
        BorrowFlag& f = borrow_of(self);
        if (!f.try_exclusive()) [[unlikely]] {
            raise_self_borrow_conflict(true);
            return false;
        }
        guard = ExclusiveBorrow(&f);
        p = &reinterpret_cast<PyBox<T>*>(self)->value;
        return true;
    }
    T& get() { return *p; }
};
// A method that needs the object itself (e.g. to return it) takes `PyObject*` as its first parameter
// and borrows on its own.
template <>
struct SelfArg<PyObject*> {
    PyObject* p = nullptr;
    bool set(PyObject* self) {
        p = self;
        return true;
    }
    PyObject* get() { return p; }
};

namespace detail {
template <class Params>
struct MethodArgs;
template <class Self, class... Ps>
struct MethodArgs<std::tuple<Self, Ps...>> {
    using self_type = SelfArg<Self>;
    using rest = std::tuple<Arg<Ps>...>;
    static constexpr size_t n = sizeof...(Ps);
};

template <auto Body, Gil G, class SelfA, class Tuple, size_t... I>
PyObject* call_method(SelfA& self, Tuple& args, std::index_sequence<I...>) {
    if constexpr (G == Gil::Released) {
        auto r = without_gil([&] { return Body(self.get(), std::get<I>(args).get()...); });
        return to_py(std::move(r));
    } else {
        return to_py(Body(self.get(), std::get<I>(args).get()...));
    }
}
}  // namespace detail

template <auto Body, FnSpec* S, Gil G = Gil::Held>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    using M = detail::MethodArgs<typename FnTraits<decltype(Body)>::Params>;
    try {
        if (!S->ready) {
            Status p = prepare(*S);
            if (failed(p)) return nullptr;
        }
        PyObject* slots[kMaxParams + 1];
        detail::clear_slots<M::n>(slots, *S);
        VarArgs varargs;
        if (!detail::all_positional(*S, args, nargs, kwnames, slots)) {
            Status m = match_fastcall(*S, args, nargs, kwnames, slots, &varargs);
            if (failed(m)) return nullptr;
        }
        typename M::self_type me;
        if (!me.set(self)) return nullptr;
        typename M::rest holders;
        Status st = detail::fill_all(holders, slots, *S, varargs, std::make_index_sequence<M::n>{});
        if (failed(st)) return nullptr;
        return detail::call_method<Body, G>(me, holders, std::make_index_sequence<M::n>{});
    } catch (...) {
        return raise_cpp_exception(S->label);
    }
}

// Method without parameters (METH_NOARGS).
template <auto Body, Gil G = Gil::Held>
PyObject* method_noargs_entry(PyObject* self, PyObject*) {
    using Self = std::tuple_element_t<0, typename FnTraits<decltype(Body)>::Params>;
    try {
        SelfArg<Self> me;
        if (!me.set(self)) return nullptr;
        if constexpr (G == Gil::Released) return to_py(without_gil([&] { return Body(me.get()); }));
        else return to_py(Body(me.get()));
    } catch (...) {
        return raise_cpp_exception();
    }
}

// Attribute getter: the body takes the payload (`const T&`, shared borrow) and returns a value.
template <auto Body>
PyObject* getter_entry(PyObject* self, void*) {
    using Self = std::tuple_element_t<0, typename FnTraits<decltype(Body)>::Params>;
    try {
        SelfArg<Self> me;
        if (!me.set(self)) return nullptr;
        return to_py(Body(me.get()));
    } catch (...) {
        return raise_cpp_exception();
    }
}

// Type slot taking only the object (tp_iter, tp_repr, tp_str, ...): the body takes the payload
// (`const T&`, shared borrow; `T&`, exclusive) or `PyObject*` and returns a value.
template <auto Body>
PyObject* unary_slot_entry(PyObject* self) {
    return getter_entry<Body>(self, nullptr);
}

// ---- method tables of the module's classes ----------------------------------------------------
// A class lists its methods as MethodItems; method_defs() turns them into the interpreter's
// records once, when the type object is built, taking name and docstring from the signature.

struct MethodItem {
    FnSpec* spec;
    PyCFunction meth;
    int flags;
};

template <auto Body, FnSpec* S, Gil G = Gil::Held>
MethodItem fast_method() {
    return {S, (PyCFunction)(void (*)())&method_entry<Body, S, G>, METH_FASTCALL | METH_KEYWORDS};
}
template <auto Body, FnSpec* S, Gil G = Gil::Held>
MethodItem noargs_method() {
    return {S, (PyCFunction)&method_noargs_entry<Body, G>, METH_NOARGS};
}

// Fills `out` (n + 1 records, the last the terminator). false with the interpreter's error set.
bool method_defs(const MethodItem* items, size_t n, PyMethodDef* out);

// Constructor (tp_new, positional tuple plus keyword dictionary). The body returns the payload
// of type T (or Result<T>); the object is allocated with the type being constructed.
template <class T, auto Body, FnSpec* S>
PyObject* ctor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    using Params = typename FnTraits<decltype(Body)>::Params;
    constexpr size_t N = std::tuple_size_v<Params>;
    try {
        if (!S->ready) {
            Status p = prepare(*S);
            if (failed(p)) return nullptr;
        }
        PyObject* slots[kMaxParams + 1] = {};
        VarArgs varargs;
        Status m = match_tuple_dict(*S, args, kwargs, slots, &varargs);
        if (failed(m)) return nullptr;
        typename detail::ArgsOf<Params>::type holders;
        Status st = detail::fill_all(holders, slots, *S, varargs, std::make_index_sequence<N>{});
        if (failed(st)) return nullptr;
        Result<T> r = std::apply([](auto&... a) -> Result<T> { return Body(a.get()...); }, holders);
        if (!r) {
            std::move(r.error()).raise();
            return nullptr;
        }
        return new_box<T>(type, std::move(r).value());
    } catch (...) {
        return raise_cpp_exception();
    }
}

}  // namespace brontel
