// The stable sort of doubles in the NaN-last order (nan_last_key) on the calling thread, made of
// the vectorised sort of the numbers and a fix-up of what that sort cannot tell apart: NaN values
// and zeros of both signs. The sort of a 1-D array, of each lane of a longer array and of the
// values of unique_full.
#pragma once

#include <cstdint>

namespace brontel::sorting {

// n >= 0 contiguous values from src sorted into out (which must not overlap them): the numbers
// ascending, equal ones in input order, then the NaN values in input order.
void sort_values_stably(const double* src, int64_t n, double* out);

}  // namespace brontel::sorting
