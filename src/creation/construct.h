// Construction of arrays from Python data (numbers, nested lists and tuples, complex numbers,
// objects with a tolist method) and the readers other subsystems call directly.
#pragma once

#include <Python.h>

#include <vector>

#include "core/record/array.h"
#include "core/errors/error.h"

namespace brontel {

// Values in row-major order; `shape` lists the outermost axis first and is empty for a scalar.
struct FlatReal {
    std::vector<double> values;
    Shape shape;
};
struct FlatComplex {
    std::vector<double> real, imag;  // equal lengths; imag 0.0 where no complex number was read
    Shape shape;
    bool has_complex = false;
};
struct NestedValues {
    std::vector<double> values;
    Shape shape;
    bool saw_float = false, saw_int = false, saw_bool = false;
};

// Numbers and lists (not tuples, not complex numbers). TypeError "Unsupported data type".
Result<FlatReal> flatten_real_data(PyObject* o);
// Numbers, complex numbers, lists and tuples. TypeError "Unsupported data type".
Result<FlatComplex> flatten_complex_data(PyObject* o);
// bools, ints, floats, lists and tuples, classifying the elements. TypeError "non-numeric element".
Result<NestedValues> build_array_from_nested(PyObject* o);
// The general coercion: the real reader, else the complex one (whose error is reported).
Result<NdArray> ndarray_from_python(PyObject* o);
// New tuple of Python ints, one per axis.
Result<PyObject*> dims_to_tuple(std::span<const int64_t> dims);

namespace creation {

Result<NdArray> array(PyObject* data);
// (new ndarray, dtype code): 0 float, 2 bool only, 1 otherwise.
Result<PyObject*> build_array(PyObject* data);

}  // namespace creation
}  // namespace brontel
