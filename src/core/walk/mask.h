// Masks: the one home for reading an array as a condition or a mask. Two rules, each written once:
// - truth: an element is true when it is not equal to 0.0 under IEEE rules, so NaN is true and
//   both zeros are false (every condition, mask and truth test; only real parts are read so);
// - the mask form of an index key: an array holding nothing but 0.0 and 1.0 (NaN is neither) with
//   the target's shape is read as a mask rather than as positions. On such an array the two rules
//   agree: its true elements are its 1.0s.
#pragma once

#include <cstdint>

namespace brontel {

inline bool element_true(double x) { return x != 0.0; }

// Whether every element of v[0 .. n) is 0.0 or 1.0; `ones` receives the number of 1.0s (of the
// whole run, also when it is no mask form). The vector level is picked once per call.
bool zero_one_form(const double* v, int64_t n, int64_t& ones);

// True elements among m[0], ..., m[n - 1].
int64_t count_true(const double* m, int64_t n);

// The elements src[i] whose m[i] is true, in order, into `out`, which holds exactly `kept` of
// them (the caller counted them). Reads stop at the last kept element, so `src` and `m` may be
// longer than the part that is read. The vector level is picked once per call.
void compact_true(const double* src, const double* m, int64_t kept, double* out);

// The places i (plus `first`) of the true m[i] among m[0 .. n), ascending, into `out`, which holds
// exactly `kept` of them (the caller counted them). Without branches, as compact_true.
void list_true(const double* m, int64_t n, int64_t kept, uint64_t first, uint64_t* out);

// The same for the elements of a line read in place, `step` apart: their offsets j * step.
// Returns how many there were; `out` holds n of them.
int64_t list_true_offsets(const double* m, int64_t n, int64_t step, int64_t* out);

// Masked writes without branches: out[i] = v (or v[i]) where m[i] is true, the others keep
// theirs. The vector level is picked once per call.
void put_true(double* out, const double* m, double v, int64_t n);
void put_true(double* out, const double* m, const double* v, int64_t n);

}  // namespace brontel
