#include "indexing/key.h"

#include <cstring>
#include <limits>

#include "core/binding/binding.h"
#include "indexing/advice.h"
#include "core/walk/mask.h"
#include "core/binding/pyint.h"
#include "core/numerics/saturate.h"
#include "creation/construct.h"

namespace brontel::indexing {
namespace {

// Objects of these exact built-in types have no index conversion: trying one would only make an
// error object to throw away.
bool lacks_index(PyObject* o) {
    return PyList_CheckExact(o) || PySlice_Check(o) || PyFloat_CheckExact(o) || o == Py_None || o == Py_Ellipsis ||
           PyTuple_CheckExact(o) || PyUnicode_CheckExact(o) || is_ndarray(o);
}

// Objects of exact built-in types (and ndarray) have no attribute `_array`.
bool lacks_array_attribute(PyObject* o) {
    return PyLong_CheckExact(o) || PyBool_Check(o) || PyFloat_CheckExact(o) || o == Py_None || o == Py_Ellipsis ||
           PyTuple_CheckExact(o) || PyList_CheckExact(o) || PySlice_Check(o) || PyUnicode_CheckExact(o) ||
           PyComplex_CheckExact(o) || is_ndarray(o);
}

// The ndarray `o` names for an index: itself, or the value of its attribute `_array`. A new
// reference, or nullptr when there is none (a failed attribute read that is an Exception is
// dropped).
Result<PyObject*> array_of(PyObject* o) {
    if (is_ndarray(o)) return Py_NewRef(o);
    if (lacks_array_attribute(o)) return (PyObject*)nullptr;
    PyObject* h = PyObject_GetAttrString(o, "_array");
    if (!h) {
        BR_TRY(discard_exception());
        return (PyObject*)nullptr;
    }
    if (is_ndarray(h)) return h;
    Py_DECREF(h);
    return (PyObject*)nullptr;
}

Result<KeyItem> parse_slice(PyObject* item, int64_t L) {
    BR_ASSIGN(SliceItem s, read_slice(item, L));
    return KeyItem(s);
}

// The `__name__` of the item's type is "bool". A name that cannot be read counts as another.
Result<bool> named_bool(PyObject* o) {
    if (PyBool_Check(o)) return true;
    PyObject* name = PyType_GetName(Py_TYPE(o));
    if (!name) {
        BR_TRY(discard_exception());
        return false;
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(name, &n);
    bool r = s && n == 4 && std::memcmp(s, "bool", 4) == 0;
    Py_DECREF(name);
    if (!s) BR_TRY(discard_exception());
    return r;
}

// A list read as real data: nested lists and floats, shaped row-major.
Result<KeyItem> list_as_data(PyObject* list, int64_t L) {
    BR_ASSIGN(FlatReal flat, flatten_real_data(list));
    auto n = checked_size(flat.shape);
    if (!n) return shape_error(ShapeErrorKind::Overflow);
    if ((uint64_t)*n != flat.values.size()) return shape_error(ShapeErrorKind::IncompatibleShape);
    std::vector<int64_t> pos(flat.values.size());
    for (size_t i = 0; i < pos.size(); ++i) pos[i] = position_of(flat.values[i], L);
    if (flat.shape.size() <= 1) return KeyItem(PositionsItem{std::move(pos)});
    return KeyItem(IndexArrayItem{std::move(pos), flat.shape});
}

// The items of a number list, each through the integer conversion and counted from the end once;
// when an item has no integer conversion, the whole list read as real data instead.
Result<KeyItem> number_list(PyObject* list, PyObject* const* items, size_t n, int64_t L) {
    std::vector<int64_t> pos(n);
    for (size_t i = 0; i < n; ++i) {
        const long v = PyLong_AsLong(items[i]);
        if (v == -1 && PyErr_Occurred()) {
            BR_TRY(discard_exception());
            return list_as_data(list, L);
        }
        pos[i] = from_end(v, L);
    }
    return KeyItem(PositionsItem{std::move(pos)});
}

// The true places of a boolean list, ascending (not counted from the end).
Result<KeyItem> bool_list(PyObject* const* items, size_t n) {
    BR_ASSIGN(std::vector<double> flags, read_bool_items(items, n));
    std::vector<int64_t> pos;
    for (size_t i = 0; i < n; ++i)
        if (flags[i] != 0.0) pos.push_back((int64_t)i);
    return KeyItem(PositionsItem{std::move(pos)});
}

Result<KeyItem> parse_list(PyObject* list, int64_t L) {
    const size_t n = (size_t)PyList_GET_SIZE(list);
    if (n == 0) return KeyItem(PositionsItem{});
    // Lists of exact ints and bools are read in place: nothing in their reading runs Python code.
    bool plain = true, all_bool = true;
    PyObject* const* in_place = PySequence_Fast_ITEMS(list);
    for (size_t i = 0; i < n && plain; ++i) {
        plain = PyLong_CheckExact(in_place[i]) || PyBool_Check(in_place[i]);
        all_bool = all_bool && PyBool_Check(in_place[i]);
    }
    if (plain) return all_bool ? bool_list(in_place, n) : number_list(list, in_place, n, L);

    ListSnapshot items(list);
    bool boolean = true;
    for (size_t i = 0; i < items.size() && boolean; ++i) {
        BR_ASSIGN(boolean, named_bool(items[i]));
    }
    if (boolean) return bool_list(items.data(), items.size());
    return number_list(list, items.data(), items.size(), L);
}

// The positions of an index array that can be borrowed for reading; nullopt when it cannot.
std::optional<Result<KeyItem>> positions_of(PyObject* arr, int64_t L) {
    auto borrow = SharedBorrow::take(arr);
    if (!borrow.ok()) return std::nullopt;
    return index_array_to_positions(ndarray_of(arr).data, L);
}

// The test of a one-item key: an array of exactly the target's shape holding only 0.0 and 1.0 is
// a mask. true when `out` received the MaskItem.
Result<bool> whole_array_mask(PyObject* item, std::span<const int64_t> shape, MaskMode mode, ParsedKey& out) {
    BR_ASSIGN(PyObject* arr, array_of(item));
    if (!arr) return false;
    struct Drop {
        PyObject* o;
        ~Drop() { Py_XDECREF(o); }
    } drop{arr};
    auto b = SharedBorrow::take(arr);
    if (!b.ok()) return false;
    SharedBorrow borrow = std::move(b).value();
    const Array& d = ndarray_of(arr).data;
    if (d.ndim() != shape.size()) return false;
    for (size_t k = 0; k < shape.size(); ++k)
        if (d.shape()[k] != shape[k]) return false;
    std::optional<Array> copy;
    const double* values = d.base();
    if (!d.is_row_major()) {
        BR_ASSIGN(Array c, d.to_row_major());
        copy.emplace(std::move(c));
        values = copy->base();
    }
    int64_t count = 0;
    if (!zero_one_form(values, d.size(), count)) return false;
    MaskItem m;
    if (mode == MaskMode::InPlace) {
        m.values = values;
        m.count = count;
        m.length = d.size();
        out.hold_mask(std::exchange(drop.o, nullptr), std::move(borrow), std::move(copy));
    } else {
        m.positions = mask_true_positions(values, d.size(), count);
    }
    out.push_back(std::move(m));
    return true;
}

}  // namespace

Status discard_exception() {
    if (!PyErr_Occurred()) return {};
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return take_current_error();
    PyErr_Clear();
    return {};
}

Status drop_exception_value(ErrorValue e) {
    PyObject* exc = std::move(e).into_exception();
    if (!exc) return discard_exception();
    if (PyObject_IsInstance(exc, PyExc_Exception) != 1) {
        PyErr_Clear();
        return ErrorValue::from_exception(exc);
    }
    Py_DECREF(exc);
    return {};
}

Result<std::vector<double>> read_bool_items(PyObject* const* items, size_t n) {
    std::vector<double> flags(n);
    for (size_t i = 0; i < n; ++i) {
        PyObject* it = items[i];
        if (it == Py_True || it == Py_False) {
            flags[i] = it == Py_True ? 1.0 : 0.0;
            continue;
        }
        Result<bool> b = to_bool(it);
        if (!b) {
            BR_TRY(drop_exception_value(b.take_error()));
            return refused_bool_item(it);
        }
        flags[i] = *b ? 1.0 : 0.0;
    }
    return flags;
}

ErrorValue with_note(ErrorValue e, const char* name) {
    ParamSpec p;
    p.name = name;
    return argument_error(std::move(e), p);
}

namespace {
bool plain_field(PyObject* f) { return f == Py_None || PyLong_CheckExact(f); }
}  // namespace

bool plain_slice(PyObject* slice) {
    auto* s = reinterpret_cast<PySliceObject*>(slice);
    return plain_field(s->start) && plain_field(s->stop) && plain_field(s->step);
}

namespace {

// The fields of a slice that are None or exact ints within the 64-bit range, the step neither 0
// nor at an end of the range: what the interpreter's unpacking gives for them, without its calls.
bool unpack_plain(PyObject* slice, Py_ssize_t& start, Py_ssize_t& stop, Py_ssize_t& step) {
    auto* s = reinterpret_cast<PySliceObject*>(slice);
    int64_t v = 1;
    if (s->step != Py_None && (!exact_int64(s->step, v) || v == 0 || v == INT64_MAX || v <= -INT64_MAX)) return false;
    step = (Py_ssize_t)v;
    if (s->start == Py_None) v = step < 0 ? PY_SSIZE_T_MAX : 0;
    else if (!exact_int64(s->start, v)) return false;
    start = (Py_ssize_t)v;
    if (s->stop == Py_None) v = step < 0 ? PY_SSIZE_T_MIN : PY_SSIZE_T_MAX;
    else if (!exact_int64(s->stop, v)) return false;
    stop = (Py_ssize_t)v;
    return true;
}

}  // namespace

bool read_plain_slice(PyObject* slice, int64_t L, SliceItem& out) {
    Py_ssize_t start = 0, stop = 0, step = 1;
    if (!unpack_plain(slice, start, stop, step)) return false;
    PySlice_AdjustIndices((Py_ssize_t)L, &start, &stop, step);
    out = SliceItem{(int64_t)start, (int64_t)stop, (int64_t)step};
    return true;
}

Result<SliceItem> read_slice(PyObject* slice, int64_t L) {
    Py_ssize_t start = 0, stop = 0, step = 1;
    if (SliceItem s; read_plain_slice(slice, L, s)) return s;
    if (PySlice_Unpack(slice, &start, &stop, &step) < 0) return take_current_error();
    // A step beyond the 64-bit range is refused as the conversion of `indices`' step refuses it.
    PyObject* given = reinterpret_cast<PySliceObject*>(slice)->step;
    if (step == PY_SSIZE_T_MAX || step == -PY_SSIZE_T_MAX) BR_TRY(to_int64(given));
    PySlice_AdjustIndices((Py_ssize_t)L, &start, &stop, step);
    return SliceItem{(int64_t)start, (int64_t)stop, (int64_t)step};
}

bool plain_ints(PyObject* seq, bool lists, int64_t* out, size_t& n) {
    PyObject* const* items;
    if (PyTuple_CheckExact(seq)) {
        n = (size_t)PyTuple_GET_SIZE(seq);
        items = &PyTuple_GET_ITEM(seq, 0);
    } else if (lists && PyList_CheckExact(seq)) {
        n = (size_t)PyList_GET_SIZE(seq);
        items = &PyList_GET_ITEM(seq, 0);
    } else {
        return false;
    }
    if (n > kPlainAxes) return false;
    for (size_t i = 0; i < n; ++i)
        if (!exact_int64(items[i], out[i])) return false;
    return true;
}

std::optional<int64_t> element_offset(const int64_t* pos, std::span<const int64_t> lens,
                                      std::span<const int64_t> strides) {
    int64_t off = 0;
    bool ok = true;
    for (size_t k = 0; k < lens.size(); ++k) {
        const int64_t j = from_end(pos[k], lens[k]);
        ok &= inside(j, lens[k]);
        off += ok && !strides.empty() ? j * strides[k] : 0;
    }
    if (!ok) return std::nullopt;
    return off;
}

int64_t slice_count(const SliceItem& s) {
    if (s.step == 1) return s.stop > s.start ? s.stop - s.start : 0;
    if (s.step > 0) {
        if (s.stop <= s.start) return 0;
        const uint64_t span = (uint64_t)s.stop - (uint64_t)s.start;
        return (int64_t)((span - 1) / (uint64_t)s.step + 1);
    }
    if (s.stop >= s.start) return 0;
    const uint64_t span = (uint64_t)s.start - (uint64_t)s.stop;
    const uint64_t mag = (uint64_t)(-(s.step + 1)) + 1;  // |step| without negating INT64_MIN
    return (int64_t)((span - 1) / mag + 1);
}

Result<KeyItem> index_array_to_positions(const Array& a, int64_t L) {
    std::vector<int64_t> pos((size_t)a.size());
    int64_t* out = pos.data();
    if (a.size() > 0) {
        for_each_line(a.base(), a.shape(), a.strides(), [&](const double* p, int64_t n, int64_t s) {
            for (int64_t i = 0; i < n; ++i) *out++ = position_of(p[i * s], L);
        });
    }
    if (a.ndim() <= 1) return KeyItem(PositionsItem{std::move(pos)});
    return KeyItem(IndexArrayItem{std::move(pos), a.shape()});
}

std::vector<uint64_t> mask_true_positions(const double* values, int64_t n, int64_t count) {
    std::vector<uint64_t> out((size_t)count);
    list_true(values, n, count, 0, out.data());
    return out;
}

void ParsedKey::list_mask_positions() {
    auto* m = n_ > 0 ? std::get_if<MaskItem>(&(*this)[0]) : nullptr;
    if (!m || !m->values) return;
    m->positions = mask_true_positions(m->values, m->length, m->count);
    m->values = nullptr;
    mask_copy_.reset();
    mask_borrow_.reset();
    Py_CLEAR(mask_owner_);
}

Result<KeyItem> parse_index_item(PyObject* item, int64_t L) {
    if (!lacks_index(item)) {
        long v = PyLong_AsLong(item);
        if (!(v == -1 && PyErr_Occurred())) return KeyItem(IntItem{from_end(v, L)});
        BR_TRY(discard_exception());
    }
    if (PyList_Check(item)) return parse_list(item, L);
    if (is_ndarray(item)) {
        if (auto r = positions_of(item, L)) return std::move(*r);
    } else {
        BR_ASSIGN(PyObject* holder, array_of(item));
        if (holder) {
            std::optional<Result<KeyItem>> r = positions_of(holder, L);
            Py_DECREF(holder);
            if (r) return std::move(*r);
        }
    }
    if (PySlice_Check(item)) return parse_slice(item, L);
    PyObject* name = PyType_GetName(Py_TYPE(item));
    if (!name) return take_current_error();
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(name, &n);
    if (!s) {
        Py_DECREF(name);
        return take_current_error();
    }
    std::string text = "Unsupported index type: ";
    text.append(s, (size_t)n);
    Py_DECREF(name);
    return type_error(std::move(text));
}

Status parse_multi_key(PyObject* key, std::span<const int64_t> shape, MaskMode mode, ParsedKey& out) {
    if (!PyTuple_Check(key)) return type_mismatch_error(key, "tuple");
    const Py_ssize_t n = PyTuple_GET_SIZE(key);
    if (n == 1) {
        BR_ASSIGN(bool mask, whole_array_mask(PyTuple_GET_ITEM(key, 0), shape, mode, out));
        if (mask) return {};
    }
    if ((size_t)n > shape.size()) return index_error("too many indices for array");
    for (Py_ssize_t k = 0; k < n; ++k) {
        BR_ASSIGN(KeyItem item, parse_index_item(PyTuple_GET_ITEM(key, k), shape[(size_t)k]));
        out.push_back(std::move(item));
    }
    return {};
}

}  // namespace brontel::indexing
