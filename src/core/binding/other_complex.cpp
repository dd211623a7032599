#include "core/binding/other_complex.h"

namespace brontel {
namespace {

// numbers.Complex, numbers.Real and abc.get_cache_token, looked up once and kept for the life of
// the process.
PyObject* g_complex_abc = nullptr;
PyObject* g_real_abc = nullptr;
PyObject* g_cache_token = nullptr;

bool load_names() {
    if (g_cache_token) return true;
    PyObject* numbers = PyImport_ImportModule("numbers");
    if (!numbers) return false;
    PyObject* c = PyObject_GetAttrString(numbers, "Complex");
    PyObject* r = c ? PyObject_GetAttrString(numbers, "Real") : nullptr;
    Py_DECREF(numbers);
    PyObject* abc = r ? PyImport_ImportModule("abc") : nullptr;
    PyObject* token = abc ? PyObject_GetAttrString(abc, "get_cache_token") : nullptr;
    Py_XDECREF(abc);
    if (!token || g_cache_token) {  // failed, or loaded meanwhile by code the imports ran
        Py_XDECREF(c);
        Py_XDECREF(r);
        Py_XDECREF(token);
        return g_cache_token != nullptr;
    }
    g_complex_abc = c;
    g_real_abc = r;
    g_cache_token = token;
    return true;
}

// The count of registrations with any abstract class so far: a verdict taken before the last one
// may have changed. false with the error set.
bool read_token(unsigned long long& out) {
    PyObject* t = PyObject_CallNoArgs(g_cache_token);
    if (!t) return false;
    out = PyLong_AsUnsignedLongLong(t);
    Py_DECREF(t);
    return !(out == (unsigned long long)-1 && PyErr_Occurred());
}

// The verdicts of the last few types asked about, each type held so that its address names it.
// Registrations only ever add to an abstract class, so a type found to be numbers.Real stays one:
// that verdict is final. The others are kept with the registration count they were taken at. A
// list of NumPy scalars asks about one type again and again.
struct Verdict {
    PyTypeObject* type = nullptr;
    int kind = kNotComplex;
    bool final = false;
    unsigned long long token = 0;
};
constexpr int kVerdicts = 8;
Verdict g_verdicts[kVerdicts];
int g_next_verdict = 0;

void keep(PyTypeObject* t, const Verdict& v) {
    Verdict* slot = nullptr;
    for (Verdict& s : g_verdicts)
        if (s.type == t) slot = &s;
    if (!slot) {
        slot = &g_verdicts[g_next_verdict];
        g_next_verdict = (g_next_verdict + 1) % kVerdicts;
    }
    PyTypeObject* old = slot->type;
    *slot = v;
    slot->type = (PyTypeObject*)Py_NewRef((PyObject*)t);
    Py_XDECREF((PyObject*)old);
}

}  // namespace

// By type, as the abstract classes' instance check decides for every object that does not
// pretend to another class through __class__.
int complex_kind_slow(PyObject* o) {
    if (!load_names()) return -1;
    PyTypeObject* t = Py_TYPE(o);
    unsigned long long token = 0;
    bool have_token = false;
    for (const Verdict& kept : g_verdicts) {
        if (kept.type != t) continue;
        const Verdict v = kept;  // reading the token may run code that changes the list
        if (v.final) return v.kind;
        if (!read_token(token)) return -1;
        have_token = true;
        if (token == v.token) return v.kind;
        break;
    }
    Verdict v;
    if (PyType_IsSubtype(t, &PyFloat_Type)) {
        v.final = true;
    } else if (PyType_IsSubtype(t, &PyComplex_Type)) {
        v.kind = kComplexType;
        v.final = true;
    } else {
        if (!have_token && !read_token(token)) return -1;
        const int c = PyObject_IsSubclass((PyObject*)t, g_complex_abc);
        if (c < 0) return -1;
        const int r = c ? PyObject_IsSubclass((PyObject*)t, g_real_abc) : 0;
        if (r < 0) return -1;
        v.kind = c && !r ? kOtherComplex : kNotComplex;
        v.final = r;
        v.token = token;
    }
    keep(t, v);
    return v.kind;
}

Result<Py_complex> other_complex_value(PyObject* o) {
    const Py_complex v = PyComplex_AsCComplex(o);
    if (v.real == -1.0 && PyErr_Occurred()) return take_current_error();
    return v;
}

}  // namespace brontel
