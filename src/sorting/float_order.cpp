#include "sorting/float_order.h"

#include <algorithm>

namespace brontel {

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
    // std::stable_sort falls back to an in-place merge when it cannot get a buffer: it never throws.
    std::stable_sort(v, v + n, nan_last_less);
}

}  // namespace brontel
