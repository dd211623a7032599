// sort and argsort along an axis: the cores shared by the module functions and the ndarray
// methods. Both run without the interpreter lock. sort of a 1-D array runs on the calling thread
// (the vectorised sort of its numbers), argsort of a long one on the pool; the lanes of an array
// of two or more axes always go to the pool, a few long lanes one after another, each sorted on
// the pool.
#include <algorithm>

#include "sorting/lanes.h"
#include "sorting/order.h"
#include "sorting/radix_pool.h"
#include "sorting/scratch.h"
#include "sorting/sorting.h"
#include "sorting/vector_sort.h"

namespace brontel::sorting {
namespace {

struct NanLast {
    uint64_t operator()(double x) const { return nan_last_key(x); }
    bool less(double a, double b) const { return nan_last_less(a, b); }
};

struct KeyIndex {
    uint64_t key;
    uint64_t index;
};
struct ByKey {
    uint64_t operator()(const KeyIndex& p) const { return p.key; }
};

// A 1-D array (n >= 1 values, `step` elements apart) sorted into out, as the stable sort by
// nan_last_key sorts it: the numbers are sorted by sort_numbers and the NaN values follow them
// in input order. Of equal numbers only zeros can differ; when zeros of both signs occur, the run
// of zeros is written again from the input, in input order.
Status sort_vector(const double* src, int64_t n, int64_t step, double* out) {
    const ValueCounts c = copy_counting(src, n, step, out);
    const int64_t numbers = n - c.nans;
    if (c.nans > 0) {
        int64_t j = 0;
        for (int64_t i = 0; i < n; ++i) {
            out[j] = out[i];
            j += out[i] == out[i];
        }
        double* p = out + numbers;
        for (int64_t i = 0; i < n; ++i) {
            const double x = src[i * step];
            if (x != x) *p++ = x;
        }
    }
    sort_numbers(out, (size_t)numbers);
    if (c.neg_zeros > 0 && c.pos_zeros > 0) {
        double* z = std::partition_point(out, out + numbers, [](double x) { return x < 0.0; });
        for (int64_t i = 0; i < n; ++i) {
            const double x = src[i * step];
            if (x == 0.0) *z++ = x;
        }
    }
    return {};
}

// Sorts len values (sort) or turns len values into the positions that sort them (argsort), in
// place; `s` is scratch of scratch_doubles(len) doubles.
struct SortValues {
    Status whole(const Array& d, double* out) const { return sort_vector(d.base(), d.size(), d.strides()[0], out); }
    static int64_t scratch_doubles(int64_t len) { return len > int64_t(kInsertionMax) ? len : 0; }
    void operator()(double* v, int64_t len, double* s) const { stable_sort(v, s, (size_t)len, NanLast{}); }
    Status pooled(double* v, int64_t len, double* s) const { return pooled_stable_sort(v, s, (size_t)len, NanLast{}); }
};

struct SortPositions {
    // The (key, position) items and their scratch, two doubles each.
    static int64_t scratch_doubles(int64_t len) { return 4 * len; }
    static KeyIndex* items(double* a, double* v, int64_t len) {
        auto* it = reinterpret_cast<KeyIndex*>(a);
        for (int64_t j = 0; j < len; ++j) it[j] = {nan_last_key(v[j]), (uint64_t)j};
        return it;
    }
    static void positions(const KeyIndex* it, double* v, int64_t len) {
        for (int64_t j = 0; j < len; ++j) v[j] = (double)it[j].index;
    }
    void operator()(double* v, int64_t len, double* s) const {
        KeyIndex* it = items(s, v, len);
        stable_sort(it, it + len, (size_t)len, ByKey{});
        positions(it, v, len);
    }
    Status pooled(double* v, int64_t len, double* s) const {
        KeyIndex* it = items(s, v, len);
        BR_TRY(pooled_stable_sort(it, it + len, (size_t)len, ByKey{}));
        positions(it, v, len);
        return {};
    }
};

// Lanes of `len` elements handled whole: `op` turns a gathered lane into its finished values.
template <class Op>
Status sort_lanes(const AxisLanes& L, double* out, const Op& op) {
    BR_ASSIGN(pool::PoolHandle h, pool::global_pool());
    const int64_t threads = std::max<int64_t>(1, (int64_t)pool::thread_count(*h));
    const int64_t len = L.len;
    const int64_t extra = Op::scratch_doubles(len);

    if (L.lanes() < threads && len >= int64_t(kPooledSortMin)) {
        // Few long lanes: one after another, each on the whole pool.
        BR_ASSIGN(auto buf, Scratch<double>::make((size_t)(len + extra)));
        double* v = buf.get();
        for (int64_t m = 0; m < L.lanes(); ++m) {
            L.gather(m, 1, v);
            BR_TRY(op.pooled(v, len, v + len));
            L.scatter(m, 1, out, [&](int64_t, int64_t j) { return v[j]; });
        }
        return {};
    }

    const int64_t blocks = L.blocks();
    const int64_t tasks = std::min(blocks, 4 * threads);
    // Each task: the gathered lanes of one block (unless lanes are rows of the result, which are
    // sorted where they lie) and the scratch of one lane.
    const bool rows = L.inner == 1;
    const int64_t per_task = (rows ? 0 : L.block() * len) + extra;
    BR_ASSIGN(auto buf, Scratch<double>::make((size_t)(tasks * per_task)));
    pool::parallel_for(*h, tasks, 1, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            double* lanes = buf.get() + t * per_task;
            double* a = lanes + (rows ? 0 : L.block() * len);
            const int64_t lo = blocks / tasks * t + std::min(t, blocks % tasks);
            const int64_t hi = lo + blocks / tasks + (t < blocks % tasks);
            for (int64_t i = lo; i < hi; ++i) {
                const auto [m, count] = L.block_lanes(i);
                double* v = rows ? out + m * len : lanes;
                L.gather(m, count, v);
                for (int64_t b = 0; b < count; ++b) op(v + b * len, len, a);
                if (!rows) L.scatter(m, count, out, [&](int64_t b, int64_t j) { return v[b * len + j]; });
            }
        }
    });
    return {};
}

template <class Op>
Result<NdArray> sort_along_axis(const NdArray& x, std::optional<int64_t> axis, const Op& op) {
    const Array& d = x.data;
    const auto k = normalize_axis(axis.value_or(-1), d.ndim());
    if (!k) return value_error("Axis out of bounds");
    BR_ASSIGN(Array out, Array::empty(d.shape()));
    if (d.size() == 0) return NdArray(std::move(out));
    if constexpr (requires { op.whole(d, out.base()); }) {
        if (d.ndim() == 1) {
            BR_TRY(op.whole(d, out.base()));
            return NdArray(std::move(out));
        }
    }
    if (d.ndim() == 1) {
        const int64_t n = d.size();
        d.copy_to_row_major(out.base());
        const int64_t extra = Op::scratch_doubles(n);
        BR_ASSIGN(auto buf, Scratch<double>::make((size_t)extra));
        if (n < int64_t(kPooledSortMin)) op(out.base(), n, buf.get());
        else BR_TRY(op.pooled(out.base(), n, buf.get()));
        return NdArray(std::move(out));
    }
    BR_TRY(sort_lanes(AxisLanes(d, *k), out.base(), op));
    return NdArray(std::move(out));
}

}  // namespace

Result<NdArray> sort(const NdArray& a, std::optional<int64_t> axis) { return sort_along_axis(a, axis, SortValues{}); }

Result<NdArray> argsort(const NdArray& a, std::optional<int64_t> axis) {
    return sort_along_axis(a, axis, SortPositions{});
}

}  // namespace brontel::sorting
