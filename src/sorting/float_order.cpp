#include "sorting/float_order.h"

#include <algorithm>

#include "core/record/alloc.h"
#include "sorting/order.h"
#include "sorting/radix.h"

namespace brontel {

namespace {
struct NanLastKey {
    uint64_t operator()(double x) const { return nan_last_key(x); }
    bool less(double a, double b) const { return nan_last_less(a, b); }
};
}  // namespace

void sort_floats_ascending(double* v, size_t n) {
    if (n <= kInsertionLimit) {
        for (size_t i = 1; i < n; ++i) {
            const double x = v[i];
            size_t j = i;
            for (; j > 0 && x < v[j - 1]; --j) v[j] = v[j - 1];
            v[j] = x;
        }
        return;
    }
    // The stable sort by nan_last_key is the stable sort by nan_last_less. Without room for its
    // scratch, std::stable_sort, which falls back to an in-place merge and never throws.
    Storage tmp = Storage::allocate(n);
    if (tmp.ptr()) sorting::stable_sort(v, tmp.ptr(), n, NanLastKey{});
    else std::stable_sort(v, v + n, nan_last_less);
}

}  // namespace brontel
