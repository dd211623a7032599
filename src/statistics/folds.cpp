#include "statistics/folds.h"

#include <algorithm>

#include "core/walk/layout.h"
#include "core/record/move.h"

namespace brontel::stats {

// The loop carries eight independent chains of additions, two AVX2 registers; nothing else may
// sit in it, since its speed is the latency of one addition per chain.
[[gnu::always_inline]] inline double sum_block_body(const double* __restrict p, int64_t n) {
    double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const int64_t m = n - n % 8;
    for (int64_t i = 0; i < m; i += 8)
        for (int k = 0; k < 8; ++k) s[k] += p[i + k];
    double t = 0.0;
    t += s[0] + s[4];
    t += s[1] + s[5];
    t += s[2] + s[6];
    t += s[3] + s[7];
    for (int64_t i = m; i < n; ++i) t += p[i];
    return t;
}
double sum_block(const double* __restrict p, int64_t n) {
    return at_vector_level<&sum_block_body>(p, n);
}

double squares_block(const double* __restrict p, int64_t n, double mean) {
    return at_vector_level<&squares_block_body>(p, n, mean);
}

// S1 of one row of `n` elements `step` apart; `sum` is sum_block at the level in force.
template <class Sum>
static double row_sum(Sum sum, const double* p, int64_t n, int64_t step) {
    if (step == 1) return sum(p, n);
    double s = 0.0;
    for (int64_t i = 0; i < n; ++i) s += p[i * step];
    return s;
}

double storage_order_sum(const double* base, std::span<const int64_t> shape, std::span<const int64_t> strides) {
    int64_t low = 0;
    if (is_one_block(shape, strides, &low)) return sum_block(base + low, checked_size(shape).value_or(0));
    double total = 0.0;
    const auto sum = pick_body<&sum_block_body>();
    for_each_line(base, shape, strides, [&](const double* p, int64_t n, int64_t s) { total += row_sum(sum, p, n, s); });
    return total;
}

size_t smallest_stride_axis(std::span<const int64_t> strides) {
    size_t best = 0;
    uint64_t best_mag = UINT64_MAX;
    for (size_t k = 0; k < strides.size(); ++k) {
        // The magnitude as unsigned: INT64_MIN has no positive counterpart.
        const uint64_t m = strides[k] < 0 ? 0 - (uint64_t)strides[k] : (uint64_t)strides[k];
        if (m <= best_mag) {
            best = k;
            best_mag = m;
        }
    }
    return best;
}

namespace detail {

Strides without_axis(std::span<const int64_t> v, size_t a) {
    Strides r;
    for (size_t k = 0; k < v.size(); ++k)
        if (k != a) r.push_back(v[k]);
    return r;
}

Strides permuted(std::span<const int64_t> v, const AxisOrder& order) {
    Strides r;
    for (size_t k : order) r.push_back(v[k]);
    return r;
}

std::optional<AxisOrder> storage_order_without(const Array& x, size_t a) {
    const Strides st = without_axis(x.strides(), a);
    const Shape shape = reduced_shape(x.shape(), a, false);
    const auto mag = [&](size_t k) { return st[k] < 0 ? 0 - (uint64_t)st[k] : (uint64_t)st[k]; };
    AxisOrder order;
    for (size_t k = 0; k < st.size(); ++k) order.push_back(k);
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) { return mag(i) > mag(j); });
    size_t prev = SIZE_MAX;
    for (size_t k : order) {
        if (shape[k] == 1) continue;
        if (prev != SIZE_MAX && k < prev) return order;
        prev = k;
    }
    return std::nullopt;
}

int64_t reduced_size(const Array& x, size_t a) {
    int64_t n = 1;
    for (size_t k = 0; k < x.ndim(); ++k)
        if (k != a) n *= x.shape()[k];
    return n;
}

void order_to_slots(const Array& x, size_t a, const double* block, const AxisOrder& order, double* out) {
    const Shape shape = reduced_shape(x.shape(), a, false);
    const Strides in_order = row_major_strides(permuted(shape, order));
    View v{block, shape, Strides(shape.size(), 0)};
    for (size_t i = 0; i < order.size(); ++i) v.strides[order[i]] = in_order[i];
    move_elements(v, out, row_major_strides(shape));
}

bool reduced_leans_column(const Array& x, size_t a) {
    Shape shape = reduced_shape(x.shape(), a, false);
    Strides strides = without_axis(x.strides(), a);
    GroupLayout g;
    g.add(shape, strides);
    return g.column_major();
}

}  // namespace detail

namespace {

// Output elements per piece of a slice fold: the piece stays in the first-level cache while the
// slices stream past it.
constexpr int64_t kPiece = 2048;

template <class F>
[[gnu::always_inline]] inline void fold_contiguous_body(double* __restrict o, const double* __restrict in, int64_t step,
                                                        int64_t len, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i] = F::apply(F::identity, in[i]);
    for (int64_t j = 1; j < len; ++j) {
        const double* row = in + j * step;
        for (int64_t i = 0; i < n; ++i) o[i] = F::apply(o[i], row[i]);
    }
}

// Results o[0 .. W) of the slice fold (W = 2 or 4), carried in W / 2 registers of two through
// the slices (pairs are native at every level).
template <class F, int W>
[[gnu::always_inline]] inline void fold_registers(double* __restrict o, const double* __restrict in, int64_t step,
                                                  int64_t len) {
    using vec::v2d;
    const v2d start = vec::splat<v2d>(F::identity);
    v2d acc[W / 2];
    for (int h = 0; h < W / 2; ++h) acc[h] = F::apply(start, vec::load<v2d>(in + 2 * h));
    for (int64_t j = 1; j < len; ++j)
        for (int h = 0; h < W / 2; ++h) acc[h] = F::apply(acc[h], vec::load<v2d>(in + j * step + 2 * h));
    for (int h = 0; h < W / 2; ++h) vec::store(o + 2 * h, acc[h]);
}

// The same as fold_contiguous_body for a run of two to seven results (len >= 1), carried in
// registers through the slices, where the widest level's loop would leave a run this short to
// its remainder code. The registers may overlap: a result computed twice is the same value
// written twice.
template <class F>
[[gnu::always_inline]] inline void fold_short_body(double* __restrict o, const double* __restrict in, int64_t step,
                                                   int64_t len, int64_t n) {
    if (n < 4) {
        fold_registers<F, 2>(o, in, step, len);
        if (n == 3) fold_registers<F, 2>(o + 1, in + 1, step, len);
        return;
    }
    fold_registers<F, 4>(o, in, step, len);
    if (n == 7) fold_registers<F, 4>(o + 3, in + 3, step, len);
    else if (n > 4) fold_registers<F, 2>(o + n - 2, in + n - 2, step, len);
}

template <class F>
[[gnu::always_inline]] inline void fold_strided_body(double* __restrict o, int64_t so, const double* __restrict in,
                                                     int64_t si, int64_t step, int64_t len, int64_t n) {
    for (int64_t i = 0; i < n; ++i) o[i * so] = F::apply(F::identity, in[i * si]);
    for (int64_t j = 1; j < len; ++j) {
        const double* row = in + j * step;
        for (int64_t i = 0; i < n; ++i) o[i * so] = F::apply(o[i * so], row[i * si]);
    }
}

// S1 of the lane of `len` elements `step` apart from `p` (a 1-D view).
[[gnu::always_inline]] inline double lane_sum(const double* p, int64_t len, int64_t step) {
    if (len <= 1 || step == 1) return sum_block_body(p, len);
    if (step == -1) return sum_block_body(p - (len - 1), len);
    double s = 0.0;
    for (int64_t i = 0; i < len; ++i) s += p[i * step];
    return 0.0 + s;
}

// The sums of the lanes of walk positions [lo, hi), lane i of a run from in + i * si to
// o[i * so]: the walk taken whole at the vector level, so short lanes and short runs do not pay
// for the choice one by one.
[[gnu::always_inline]] inline void lane_sums_body(const Walk<2>* w, int64_t lo, int64_t hi, int64_t len,
                                                  int64_t step) {
    w->run_inline(lo, hi,
                  [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& s, int64_t n) __attribute__((always_inline)) {
                      double* o = p[0];
                      const double* in = p[1];
                      for (int64_t i = 0; i < n; ++i) o[i * s[0]] = lane_sum(in + i * s[1], len, step);
                  });
}

}  // namespace

namespace {

// Walk positions [lo, hi) of a slice fold; `Short`: the walk's runs hold two to seven results.
template <class F, bool Short>
void fold_pieces(const Walk<2>& w, int64_t lo, int64_t hi, int64_t len, int64_t step) {
    // The loops of the level in force, picked once for every run of every piece.
    const auto fold_contiguous = pick_body<&fold_contiguous_body<F>>();
    const auto fold_short = pick_body<&fold_short_body<F>>();
    const auto fold_strided = pick_body<&fold_strided_body<F>>();
    for (int64_t b = lo; b < hi; b += kPiece) {
        w.run(b, std::min(hi, b + kPiece), [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& s, int64_t n) {
            if (len == 0) {
                for (int64_t i = 0; i < n; ++i) p[0][i * s[0]] = F::identity;
            } else if (s[0] == 1 && s[1] == 1) {
                if (Short && n >= 2) fold_short(p[0], p[1], step, len, n);
                else fold_contiguous(p[0], p[1], step, len, n);
            } else {
                fold_strided(p[0], s[0], p[1], s[1], step, len, n);
            }
        });
    }
}

}  // namespace

template <class F>
void SliceFold<F>::run(int64_t lo, int64_t hi) const noexcept {
    const int64_t inner = rw_.walk.inner_length();
    if (inner >= 2 && inner < 8) return fold_pieces<F, true>(rw_.walk, lo, hi, len_, step_);
    fold_pieces<F, false>(rw_.walk, lo, hi, len_, step_);
}
template class SliceFold<AddFold>;
template class SliceFold<MaxFold>;
template class SliceFold<MinFold>;

AxisSums::AxisSums(const Array& x, size_t a, double* out, bool slot_order)
    : fold_(x, a, out, slot_order || a == smallest_stride_axis(x.strides())),
      lane_wise_(a == smallest_stride_axis(x.strides())),
      len_(x.shape()[a]),
      step_(x.strides()[a]) {}

AxisSums::AxisSums(const Array& x, size_t a, double* block, const detail::AxisOrder& order)
    : fold_(x, a, block, order),
      lane_wise_(a == smallest_stride_axis(x.strides())),
      len_(x.shape()[a]),
      step_(x.strides()[a]) {}

void AxisSums::run(int64_t lo, int64_t hi) const noexcept {
    if (!lane_wise_) return fold_.run(lo, hi);
    at_vector_level<&lane_sums_body>(&fold_.walk(), lo, hi, len_, step_);
}

Status axis_sums(const Array& x, size_t a, double* out, Where where) {
    const bool lane_wise = a == smallest_stride_axis(x.strides());
    const auto order = lane_wise ? std::nullopt : detail::storage_order_without(x, a);
    if (!order) {
        AxisSums sums(x, a, out, false);
        return detail::over_walk(sums.total(), x.shape()[a], where, [&](int64_t lo, int64_t hi) { sums.run(lo, hi); });
    }
    // The slices are added in x's storage order into a block moved to `out` at the end (see
    // slice_fold).
    const int64_t n = detail::reduced_size(x, a);
    Storage block = Storage::allocate((size_t)n);
    if (!block.ptr()) return scratch_allocation_error((uint64_t)n);
    AxisSums sums(x, a, block.ptr(), *order);
    BR_TRY(detail::over_walk(sums.total(), x.shape()[a], where, [&](int64_t lo, int64_t hi) { sums.run(lo, hi); }));
    detail::order_to_slots(x, a, block.ptr(), *order, out);
    return {};
}

}  // namespace brontel::stats
