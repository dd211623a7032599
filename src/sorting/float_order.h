// Ascending order of float values: the one sort of doubles by value that the order statistics,
// the bin edges of digitize and the sort functions share.
#pragma once

#include <cstddef>

namespace brontel {

// Up to this many values, straight insertion.
inline constexpr size_t kInsertionLimit = 20;

// The ordering of the longer sort: a number before NaN, numbers by <, NaN values equal among
// themselves. A strict weak order, so a standard sort may use it whatever the data holds; on
// data without NaN it is plain <.
inline bool nan_last_less(double a, double b) { return a == a && (b != b || a < b); }

// Sorts v[0 .. n) in place into ascending order, stably: values that compare neither way (equal
// numbers, +0.0 and -0.0) keep their input order. Up to kInsertionLimit values by straight
// insertion with plain <, where a NaN never moves and nothing moves past it; above that a stable
// sort with nan_last_less (the radix sort by nan_last_key, sorting/radix.h), which puts NaN last
// in input order. Never fails.
void sort_floats_ascending(double* v, size_t n);

}  // namespace brontel
