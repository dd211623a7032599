#include "indexing/masked.h"

#include <cmath>
#include <cstring>

#include "binary/comparison.h"
#include "searching/hits.h"

namespace brontel::indexing {

// The mask covers the leading axes of `a`, `block` is the element count of the remaining ones:
// every true mask entry j selects the run a[j * block .. (j + 1) * block) of the row-major
// elements. Before anything is reserved, the last true entry's run must end within `a`, so the
// result size (true entries times block) never exceeds the elements of `a`.
Result<NdArray> masked_select(const NdArray& a, const NdArray& mask, uint64_t block) {
    std::optional<Array> hold_a, hold_m;
    BR_ASSIGN(const double* pa, searching::logical_elements(a.data, hold_a));
    BR_ASSIGN(const double* pm, searching::logical_elements(mask.data, hold_m));
    const int64_t e = a.size(), h = mask.size();
    if (block == 1) {  // mask entries past the end of `a` are ignored
        const int64_t n = std::min(e, h);
        const int64_t count = count_true(pm, n);
        const int64_t len[1] = {count};
        BR_ASSIGN(Array out, Array::empty(len));
        compact_true(pa, pm, count, out.base());
        return NdArray(std::move(out));
    }
    int64_t count = count_true(pm, h), last = h - 1;
    while (last >= 0 && !element_true(pm[last])) --last;
    if (block == 0) count = 0;
    if (count > 0) {
        uint64_t end = 0;
        if (__builtin_mul_overflow((uint64_t)last + 1, block, &end) || end > (uint64_t)e)
            return value_error("masked_select: block exceeds array size");
    }
    const int64_t b = (int64_t)block;  // count > 0 bounds it by the elements of `a`
    const int64_t len[1] = {count * (count ? b : 0)};
    BR_ASSIGN(Array out, Array::empty(len));
    double* o = out.base();
    if (count == 0) return NdArray(std::move(out));
    for (int64_t j = 0; j <= last; ++j)
        if (element_true(pm[j])) {
            std::memcpy(o, pa + j * b, (size_t)b * sizeof(double));
            o += b;
        }
    return NdArray(std::move(out));
}

}  // namespace brontel::indexing
