// The stable sort of doubles in the NaN-last order (nan_last_key) on the calling thread, made of
// the vectorised sort of the numbers and a fix-up of what that sort cannot tell apart: NaN values
// and zeros of both signs. The sort of a 1-D array, of each lane of a longer array and of the
// values of unique_full.
#pragma once

#include <cstdint>

#include "sorting/stop_check.h"

namespace brontel::sorting {

// n >= 0 contiguous values from src sorted into out (which must not overlap them): the numbers
// ascending, equal ones in input order, then the NaN values in input order. False when `stop`
// (asked between the pieces of a long sort) said stop: out is then in some order.
bool sort_values_stably(const double* src, int64_t n, double* out, const StopCheck* stop = nullptr);

}  // namespace brontel::sorting
