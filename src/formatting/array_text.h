// Texts of whole arrays: each formatter measures every element, pads each element text to the
// common widths and hands the padded texts to the layout. Only the complex formatter reads
// imaginary parts, when it is given them.
#pragma once

#include <string>

#include "core/record/array.h"

namespace brontel {

std::string format_ndarray_text(const View& v);   // value texts ("[  1 2.5  -3]")
std::string format_int_array(const View& v);      // stored bits as signed 64-bit integers
std::string format_float_array(const View& v);    // fixed or scientific float columns
// "[ 1.+0.j 2.5+0.j]" for real values; "[1.+2.j 3.-1.j]" with `imag`, a view of the same shape
// (strides of its own).
std::string format_complex_array(const View& v, const View* imag = nullptr);

}  // namespace brontel
