// The buffer functions: raw bytes as float64 (bytes_to_floats), bytes decoded by a typestr
// (from_buffer_typed), and the integer-list and range-gather helpers of the package's Python layer.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/record/array.h"
#include "core/binding/binding.h"
#include "core/errors/error.h"
#include "core/binding/shape_reader.h"

namespace brontel {

Result<NdArray> bytes_to_floats(BytesView bytes, std::optional<int64_t> count);
Result<NdArray> from_buffer_typed(BytesView bytes, std::string_view typestr, SizeList shape);
int64_t isum(std::vector<int64_t> values);
Result<int64_t> imax(std::vector<int64_t> values);
Result<NdArray> tuple_getitem(const NdArray& a, PyObject* ranges);

}  // namespace brontel
