// Ranges and grids: arrays computed from numbers. Each element is computed from its index
// (a rounded product, then a rounded sum), never by repeated addition.
#pragma once

#include "core/binding/binding.h"

namespace brontel {

Result<NdArray> arange(double start, double stop, double step);
Result<NdArray> linspace(double start, double stop, uint64_t num, bool endpoint);
Result<NdArray> logspace(double start, double stop, uint64_t num, double base);
Result<NdArray> geomspace(double start, double stop, uint64_t num);
Result<NdArray> eye(uint64_t n, std::optional<uint64_t> m, int32_t k);
Result<PyObject*> meshgrid(VarArgs args, std::string_view indexing);
Result<PyObject*> arange_arrays(PyObject* shape);

// `num` samples from start by (stop - start) / (num - 1 or num); shared by linspace and logspace.
Result<Array> linspace_values(double start, double stop, uint64_t num, bool endpoint);

}  // namespace brontel
