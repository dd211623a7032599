// Masked block selection, for the package's Python layer. The calling thread, the interpreter lock held.
#pragma once

#include "core/binding/binding.h"

namespace brontel {
namespace indexing {

Result<NdArray> masked_select(const NdArray& a, const NdArray& mask, uint64_t block);

}  // namespace indexing

}  // namespace brontel
