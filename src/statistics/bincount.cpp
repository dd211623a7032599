// bincount and bincount_weighted: counts and weight sums per integer value. Both refuse NaN; beyond
// that they keep their own rules: bincount reads elements through the signed view, skips negatives
// and gives `minlength` zeros for no data; bincount_weighted reads them through the unsigned view,
// puts negatives in bin 0 and always gives at least one bin.
#include <algorithm>
#include <cstring>

#include "core/numerics/saturate.h"
#include "core/numerics/vector_level.h"
#include "statistics/counting.h"
#include "statistics/folds.h"
#include "statistics/axis_plan.h"
#include "statistics/statistics.h"

// Vectors of four doubles stay inside the per-level copies (see folds.h): no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brontel::stats {
namespace {

// The largest of -1.0 and the elements of p[0 .. n), or NaN when an element is NaN (a NaN, once
// taken, stays: nothing compares greater). Both integer views are monotone, so the view of this
// value is the largest view of an element. V = v4d or v4d_halves (see folds.h): four lanes either way.
template <class T>
[[gnu::always_inline]] inline T larger(T acc, T x) {
    if constexpr (std::is_same_v<T, vec::v4d_halves>) return {larger(acc.lo, x.lo), larger(acc.hi, x.hi)};
    else return (x > acc) | (x != x) ? x : acc;
}
template <class V>
[[gnu::always_inline]] inline double largest_element_body(const double* p, int64_t n) {
    V a0 = vec::splat<V>(-1.0), a1 = a0;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        a0 = larger(a0, vec::load<V>(p + i));
        a1 = larger(a1, vec::load<V>(p + i + 4));
    }
    a0 = larger(a0, a1);
    double m = larger(larger(a0[0], a0[1]), larger(a0[2], a0[3]));
    for (; i < n; ++i) m = larger(m, p[i]);
    return m;
}
double largest_element(const double* p, int64_t n) {
    return at_vector_level<&largest_element_body<vec::v4d_halves>, &largest_element_body<vec::v4d>>(p, n);
}

// bincount: the element itself (never NaN); the slot's truncation is the signed view.
struct SignedSlot {
    const double* p;
    template <class T>
    [[gnu::always_inline]] T value(int64_t i) const {
        return vec::load_as<T>(p + i);
    }
};

// s[k] = w[i] + s[k] for the unsigned view k of every x[i] (none NaN, all below len), in increasing
// i: each bin adds its weights one at a time in the order of x, so this stays serial. Below 2^31
// bins the views are computed a vector V (v2d or v4d) at a time.
template <class V>
[[gnu::always_inline]] inline void add_weights_body(const double* x, const double* w, int64_t n, double* s,
                                                    uint64_t len) {
    constexpr int L = vec::lanes<V>;
    if (len >= (uint64_t{1} << 31)) {
        for (int64_t i = 0; i < n; ++i) {
            const uint64_t k = saturating_to_uint64(x[i]);
            s[k] = w[i] + s[k];
        }
        return;
    }
    constexpr int64_t kBlock = 512;
    int32_t k[kBlock];
    for (int64_t b = 0; b < n; b += kBlock) {
        const int64_t m = std::min(kBlock, n - b);
        int64_t i = 0;
        for (; i + L <= m; i += L) {
            const V v = vec::load<V>(x + b + i);
            // Everything below 1 reads as 0; the rest is below len, so the conversion holds it.
            const vec::int32_of<V> kv = __builtin_convertvector(v >= 1.0 ? v : vec::splat<V>(0.0), vec::int32_of<V>);
            std::memcpy(k + i, &kv, sizeof kv);
        }
        for (; i < m; ++i) k[i] = (int32_t)saturating_to_uint64(x[b + i]);
        for (i = 0; i < m; ++i) s[k[i]] = w[b + i] + s[k[i]];
    }
}
void add_weights(const double* x, const double* w, int64_t n, double* s, uint64_t len) {
    return at_vector_level<&add_weights_body<vec::v2d>, &add_weights_body<vec::v4d>>(x, w, n, s, len);
}

// The elements of an array in some order: its storage when it is one block, else a row-major copy.
Result<RowMajorValues> elements_in_any_order(const Array& a) {
    if (!a.is_one_block()) return row_major_values(a);
    RowMajorValues v;
    v.ptr = a.block_start();
    return v;
}

}  // namespace

Result<NdArray> bincount(const NdArray& x, uint64_t minlength) {
    // Neither the largest value nor the counts depend on the order of the elements.
    BR_ASSIGN(RowMajorValues v, elements_in_any_order(x.data));
    const double* p = v.ptr;
    const int64_t n = x.data.size();
    const double top = largest_element(p, n);
    // NumPy refuses data that is not integers; NaN is the one value whose bin would be made up.
    if (top != top) return type_error("bincount: x holds NaN, which is no bin number");
    const int64_t largest = std::max<int64_t>(-1, saturating_to_int64(top));
    if (largest == INT64_MAX) return vector_allocation_error((uint64_t)INT64_MAX + 1);  // its successor does not fit
    const uint64_t len = std::max((uint64_t)(largest + 1), minlength);
    if (len > (uint64_t)INT64_MAX) return vector_allocation_error(len);
    BR_ASSIGN(Array counts, Array::empty(Shape{(int64_t)len}, true));
    // Every element's value is at most `largest`, so only negatives (at most -1) are left out;
    // the slot's truncation is the signed view.
    BR_TRY(count_slots(counts.base(), len, n, SignedSlot{p}));
    return NdArray(std::move(counts));
}

Result<NdArray> bincount_weighted(const NdArray& x, const NdArray& weights, uint64_t minlength) {
    const int64_t n = x.data.size();
    if (weights.data.size() < n) return value_error("bincount_weighted: weights has fewer elements than x");
    BR_ASSIGN(RowMajorValues xv, row_major_values(x.data));
    const double* p = xv.ptr;
    uint64_t len = 1;
    if (n > 0) {
        const double largest = largest_element(p, n);
        if (largest != largest) return type_error("bincount_weighted: x holds NaN, which is no bin number");
        const uint64_t top = saturating_to_uint64(largest);
        if (top == UINT64_MAX) return vector_allocation_error((unsigned __int128)UINT64_MAX + 1);  // +inf and values from 2^64 on
        len = top + 1;
    }
    len = std::max(len, minlength);
    if (len > (uint64_t)INT64_MAX) return vector_allocation_error(len);
    BR_ASSIGN(Array sums, Array::empty(Shape{(int64_t)len}, true));
    BR_ASSIGN(RowMajorValues wv, row_major_values(weights.data));
    add_weights(p, wv.ptr, n, sums.base(), len);
    return NdArray(std::move(sums));
}

}  // namespace brontel::stats
