#include "random/args.h"

namespace brontel::random {

namespace {

// One length appended; a long shape can be interrupted.
Status push_size(PyObject* item, RawShape& shape, size_t& count) {
    Result<uint64_t> n = to_uint64(item);
    if (!n) return n.take_error();
    shape.push_back(*n);
    if (!poll_signals(count)) return take_current_error();
    return {};
}

}  // namespace

Result<RawShape> parse_size_argument(PyObject* size) {
    RawShape shape;
    if (!size || size == Py_None) return shape;
    {
        Result<uint64_t> n = to_uint64(size);
        if (n) {
            shape.push_back(*n);
            return shape;
        }
    }
    size_t count = 0;
    if (PyTuple_Check(size)) {
        Py_ssize_t len = PyTuple_GET_SIZE(size);
        for (Py_ssize_t i = 0; i < len; ++i) {
            PyObject* item = Py_NewRef(PyTuple_GET_ITEM(size, i));
            Status s = push_size(item, shape, count);
            Py_DECREF(item);
            BR_TRY(std::move(s));
        }
        return shape;
    }
    if (PyList_Check(size)) {
        const Py_ssize_t start = PyList_GET_SIZE(size);
        for (Py_ssize_t i = 0; i < start && i < PyList_GET_SIZE(size); ++i) {
            // The item is held while its __index__ runs: that code may shrink the list.
            PyObject* item = Py_NewRef(PyList_GET_ITEM(size, i));
            Status s = push_size(item, shape, count);
            Py_DECREF(item);
            BR_TRY(std::move(s));
        }
        return shape;
    }
    return value_error("size must be an integer or tuple");
}

Result<RawShape> shape_from_args(VarArgs args) {
    RawShape shape;
    size_t count = 0;
    for (Py_ssize_t i = 0; i < args.size(); ++i) {
        Result<uint64_t> n = to_uint64(args[i]);
        if (n) shape.push_back(*n);
        if (!poll_signals(count)) return take_current_error();
    }
    return shape;
}

Result<Shape> checked_shape(const RawShape& raw) {
    Shape s;
    unsigned __int128 product = 1;
    bool overflow = false;
    for (uint64_t n : raw) {
        if (n > (uint64_t)INT64_MAX) overflow = true;
        product *= n;
        if (product > (unsigned __int128)INT64_MAX) {
            overflow = true;
            product = (unsigned __int128)INT64_MAX + 1;  // stays above the limit, no wrap
        }
        s.push_back((int64_t)(n > (uint64_t)INT64_MAX ? INT64_MAX : n));
    }
    if (overflow) return shape_error(ShapeErrorKind::Overflow);
    return s;
}

Result<Array> allocate_result(const RawShape& raw) {
    BR_ASSIGN(Shape s, checked_shape(raw));
    return Array::empty(s);
}

}  // namespace brontel::random
