// lexsort and sort_complex: orders by more than one value per element, as successive stable sorts
// by one key each, least significant first (the stable sort of the last key keeps the order of
// the earlier ones among its ties). Every key is compared in the NaN-last order: a NaN ties with
// a NaN, so two NaN values leave the decision to the earlier key. Calling thread only.
#include <algorithm>

#include "sorting/sort_lanes.h"
#include "sorting/order.h"
#include "sorting/radix.h"
#include "sorting/radix_pool.h"
#include "sorting/scratch.h"
#include "sorting/sorting.h"
#include "core/stop/stop.h"

namespace brontel::sorting {
namespace {

struct Complex {
    double re, im;
};
struct ByReal {
    uint64_t operator()(const Complex& c) const { return nan_last_key(c.re); }
};
struct ByImag {
    uint64_t operator()(const Complex& c) const { return nan_last_key(c.im); }
};

}  // namespace

Result<NdArray> lexsort(std::vector<NdArray> keys) {
    const int64_t n = keys.empty() ? 0 : keys[0].size();
    const int64_t shape[1] = {n};
    BR_ASSIGN(Array out, Array::empty(shape));
    if (n < 2) {
        if (n == 1) out.base()[0] = 0.0;
        return NdArray(std::move(out));
    }
    for (const NdArray& k : keys)
        if (k.ndim() != 1 || k.size() < n) return value_error("lexsort: all keys must be 1-D and of equal length");

    BR_ASSIGN(auto buf, Scratch<KeyIndex>::make(2 * (size_t)n));
    KeyIndex* it = buf.get();
    KeyIndex* tmp = it + n;
    // A signal may stop the call between the pieces of the reads and the sorts.
    constexpr int64_t kPiece = int64_t{1} << 16;
    pool::StopScope scope;
    for (int64_t p0 = 0; p0 < n; p0 += kPiece) {
        if (pool::stop_requested()) return ErrorValue::stopped();
        for (int64_t p = p0, e = std::min(n, p0 + kPiece); p < e; ++p) it[p].index = (uint64_t)p;
    }
    for (const NdArray& k : keys) {
        const double* base = k.data.base();
        const int64_t step = k.data.strides()[0];
        for (int64_t p0 = 0; p0 < n; p0 += kPiece) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            for (int64_t p = p0, e = std::min(n, p0 + kPiece); p < e; ++p)
                it[p].key = nan_last_key(base[(int64_t)it[p].index * step]);
        }
        BR_TRY(stoppable_stable_sort(it, tmp, (size_t)n, ByKey{}));
    }
    double* o = out.base();
    for (int64_t p = 0; p < n; ++p) o[p] = (double)it[p].index;
    return NdArray(std::move(out));
}

Result<NdArray> sort_complex(const NdArray& a, std::optional<int64_t> axis) {
    const Array& d = a.data;
    if (d.ndim() == 0) return a.clone();
    const auto x = normalize_axis(axis.value_or(-1), d.ndim());
    if (!x) return value_error("Axis out of bounds");
    BR_ASSIGN(Array re, Array::empty(d.shape()));
    BR_ASSIGN(Array im, Array::empty(d.shape()));
    if (d.size() == 0) return NdArray(std::move(re), std::move(im));

    const AxisLanes R(d, *x);
    const std::optional<AxisLanes> I = a.imag ? std::optional<AxisLanes>(AxisLanes(*a.imag, *x)) : std::nullopt;
    const int64_t len = R.len, block = R.block();
    // Gathered real and imaginary parts of a block, then one lane of items and their scratch.
    BR_ASSIGN(auto buf, Scratch<double>::make((size_t)(2 * block * len + 4 * len)));
    double* lre = buf.get();
    double* lim = lre + block * len;
    auto* items = reinterpret_cast<Complex*>(lim + block * len);
    Complex* tmp = items + len;
    // A signal may stop the call between lanes (every 2^16 elements) and inside the sorts of a
    // long lane.
    pool::StopScope scope;
    int64_t since_check = 0;
    for (int64_t i = 0, n = R.blocks(); i < n; ++i) {
        const auto [m, count] = R.block_lanes(i);
        R.gather(m, count, lre);
        if (I) I->gather(m, count, lim);
        else std::fill(lim, lim + count * len, 0.0);
        for (int64_t b = 0; b < count; ++b) {
            if ((since_check += len) >= (int64_t{1} << 16)) {
                since_check = 0;
                if (pool::stop_requested()) return ErrorValue::stopped();
            }
            double* pr = lre + b * len;
            double* pi = lim + b * len;
            for (int64_t j = 0; j < len; ++j) items[j] = {pr[j], pi[j]};
            BR_TRY(stoppable_stable_sort(items, tmp, (size_t)len, ByImag{}));
            BR_TRY(stoppable_stable_sort(items, tmp, (size_t)len, ByReal{}));
            for (int64_t j = 0; j < len; ++j) {
                pr[j] = items[j].re;
                pi[j] = items[j].im;
            }
        }
        R.scatter(m, count, re.base(), [&](int64_t b, int64_t j) { return lre[b * len + j]; });
        R.scatter(m, count, im.base(), [&](int64_t b, int64_t j) { return lim[b * len + j]; });
    }
    return NdArray(std::move(re), std::move(im));
}

}  // namespace brontel::sorting
