/*
 * Builds the TypeErrors for subscription keys the array slots refuse, adding a note that names the
 * call to write instead. read_way and write_way test a key's kind in a fixed order and return the
 * note, or null when there is no other way; with null, the error goes back without a note. Both
 * reach foreign_array only after the tuple, slice, None and Ellipsis cases.
 */
#include "indexing/advice.h"

#include "core/binding/object.h"

namespace brontel::indexing {
namespace {

// An array of another package (NumPy's, ...): its type has a length and `__array__` or
// `__array_interface__` (NumPy's scalars have no length). The type is asked, not the object, so
// no `__getattr__` of the object runs.
bool foreign_array(PyObject* key) {
    // An array of this package is not foreign. read_way then returns null for it, while write_way
    // has already given it its own note.
    if (is_ndarray(key)) return false;
    PyObject* tp = (PyObject*)Py_TYPE(key);
    return PyObject_HasAttrString(tp, "__len__") &&
           (PyObject_HasAttrString(tp, "__array__") || PyObject_HasAttrString(tp, "__array_interface__"));
}

const char* read_way(PyObject* key) {
    if (PyTuple_Check(key))
        return "to index several axes, write bt.getitem_multi(a, key, a.shape) "
               "(bt.getitem_scalar(a, key) for one element)";
    if (PySlice_Check(key)) return "to take a slice of the first axis, write a.__getitem_slice__(slice(start, stop, step))";
    if (key == Py_None) return "for a new first axis, write bt.expand_dims(a, 0)";
    if (key == Py_Ellipsis) return "for the whole array, write a.copy()";
    if (PyFloat_Check(key)) return "an index is an integer: write a[int(i)]";
    if (foreign_array(key))
        return "convert the key first: a[bt.array(mask)] reads a mask, "
               "a.take(bt.array(positions), 0) reads positions";
    return nullptr;
}

const char* write_way(PyObject* key) {
    if (PyTuple_Check(key)) return "to assign through several axes, write bt.setitem_multi(a, key, a.shape, value)";
    if (PySlice_Check(key))
        return "to assign to a slice of the first axis, write a.__setitem_slice__(slice(start, stop, step), value)";
    if (key == Py_None || key == Py_Ellipsis)
        return "to set every element, write a.fill(number) or bt.copyto(a, values)";
    // Tested before foreign_array, so an array of this package gets the mask-or-positions note
    // rather than the note to convert the key.
    if (PyList_Check(key) || is_ndarray(key))
        return "to assign through a mask or a list of positions, write bt.setitem_multi(a, (key,), a.shape, value) "
               "or bt.putmask(a, mask, values)";
    if (foreign_array(key))
        return "convert the key first: bt.setitem_multi(a, (bt.array(key),), a.shape, value)";
    return nullptr;
}

}  // namespace

ErrorValue unsupported_read_key(PyObject* key) {
    ErrorValue e = type_error("Unsupported index type");
    const char* way = read_way(key);
    return way ? with_added_note(std::move(e), way) : std::move(e);
}

ErrorValue noted_write_key(ErrorValue e, PyObject* key) {
    const char* way = write_way(key);
    return way ? with_added_note(std::move(e), way) : std::move(e);
}

ErrorValue refused_bool_item(PyObject* item) {
    ErrorValue e = type_error("Boolean index list must contain only booleans");
    // Only an item usable as an integer (its type has __index__) gets the note on positions. Any
    // other item, such as a string, gets the bare error.
    if (!PyIndex_Check(item)) return e;
    return with_added_note(std::move(e),
                           "a[list] selects by a list of booleans; to take positions along the first axis, write "
                           "a.take(bt.array(positions), 0) or bt.getitem_multi(a, (positions,), a.shape)");
}

}  // namespace brontel::indexing
