// The bracketed, line-wrapped text of an array. The layout knows nothing about numbers: the
// element formatter supplies each element's text, the layout only places the texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/record/array.h"
#include "core/record/function_ref.h"

namespace brontel {

// Writes the text of one element into `out` (which it finds empty).
using ElementFormatter = FunctionRef<void(double, std::string& out)>;

// Visits elements in logical row-major order whatever the strides. `prefix` is a run of spaces;
// rows at depth k are wrapped to width - k characters.
std::string layout_array_text(const View& v, const std::string& prefix, size_t width, ElementFormatter fmt);

// The settings every array text of the system uses.
inline constexpr size_t kLineWidth = 75;
inline constexpr size_t kPrefixLength = 1;
inline std::string layout_array_text(const View& v, ElementFormatter fmt) {
    return layout_array_text(v, " ", kLineWidth, fmt);
}

// The text of an array without elements (at least one axis, one of them 0) is brackets only, the
// same for every formatter. Its length (SIZE_MAX when it exceeds size_t), and the text itself
// written at `out` (exactly that many characters; returns the end), so that a caller can write it
// straight into storage allocated once at that length.
size_t empty_array_text_length(std::span<const int64_t> shape, size_t prefix_len = kPrefixLength);
char* write_empty_array_text(char* out, std::span<const int64_t> shape, size_t prefix_len = kPrefixLength);

}  // namespace brontel
