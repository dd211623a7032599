#include "sorting/stable_values.h"

#include <algorithm>

#include "sorting/vector_sort.h"

namespace brontel::sorting {

// Of equal numbers only zeros can differ, so when zeros of both signs occur the run of zeros is
// written again from the input, in input order. NaN values are kept out of the vectorised sort
// and follow the numbers as they come.
bool sort_values_stably(const double* src, int64_t n, double* out, const StopCheck* stop) {
    const ValueCounts c = copy_counting(src, n, out);
    const int64_t numbers = n - c.nans;
    if (c.nans > 0) {
        int64_t j = 0;
        for (int64_t i = 0; i < n; ++i) {
            out[j] = out[i];
            j += out[i] == out[i];
        }
        double* p = out + numbers;
        for (int64_t i = 0; i < n; ++i) {
            const double x = src[i];
            if (x != x) *p++ = x;
        }
    }
    if (!sort_numbers(out, (size_t)numbers, stop)) return false;
    if (c.neg_zeros > 0 && c.pos_zeros > 0) {
        double* z = std::partition_point(out, out + numbers, [](double x) { return x < 0.0; });
        for (int64_t i = 0; i < n; ++i) {
            const double x = src[i];
            if (x == 0.0) *z++ = x;
        }
    }
    return true;
}

}  // namespace brontel::sorting
