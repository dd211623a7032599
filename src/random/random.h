// Bodies of the random submodule.
#pragma once

#include <Python.h>

#include "core/binding/binding.h"

namespace brontel::random {

Status seed(uint64_t val);
Result<uint64_t> get_state();
Result<NdArray> rand(VarArgs args);
Result<NdArray> randn(VarArgs args);
// Unlike rs_randint, which takes high as an optional, this randint takes low and high both as
// plain int64_t values.
Result<NdArray> randint(int64_t low, int64_t high, PyObject* size);
Result<NdArray> uniform(double low, double high, PyObject* size);
Result<NdArray> normal(double loc, double scale, PyObject* size);
Result<NdArray> beta(double a, double b, PyObject* size);
Result<NdArray> gamma(double shape_param, double scale, PyObject* size);
Result<NdArray> exponential(double scale, PyObject* size);

}  // namespace brontel::random
