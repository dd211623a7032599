// sort and argsort along an axis: the cores shared by the module functions and the ndarray
// methods. Both run without the interpreter lock. sort of a 1-D array runs on the calling thread
// (the vectorised sort of its numbers), argsort of a long one on the pool; the lanes of an array
// of two or more axes always go to the pool, sort's each on one thread (the vectorised sort
// again), argsort's few long lanes one after another, each sorted on the pool.
#include <algorithm>

#include "sorting/sort_lanes.h"
#include "sorting/order.h"
#include "sorting/radix_pool.h"
#include "sorting/scratch.h"
#include "sorting/short_lanes.h"
#include "sorting/sorting.h"
#include "sorting/stable_values.h"
#include "sorting/vector_sort.h"
#include "core/stop/stop.h"

namespace brontel::sorting {
namespace {

// The width of the blocks of lanes: the widest, unless the blocks are too few to keep every
// thread busy; then the one that ends soonest, counted in lanes sorted by the busiest thread
// (the gathers of long lanes are cheap beside their sorts, and narrower blocks spread them).
// Ties go to the wider blocks, whose gathers share lines, except for contiguous rows, which are
// read in place and gain nothing from a wider block.
int64_t block_width(const AxisLanes& L, int64_t threads) {
    int64_t best = AxisLanes::kMaxBlock;
    if (L.blocks_of(best) >= 4 * threads) return best;
    const bool narrow_ties = L.inner == 1 && L.step() == 1;
    int64_t best_cost = INT64_MAX;
    for (int64_t w = AxisLanes::kMaxBlock; w >= 1; --w) {
        const int64_t cost = (L.blocks_of(w) + threads - 1) / threads * w;
        if (cost < best_cost || (narrow_ties && cost == best_cost)) best = w, best_cost = cost;
    }
    return best;
}

// Sorts lanes of len values: the stable sort by nan_last_key, for every lane length. Lanes of up
// to kShortMax values a block at a time by their places (short_lanes.h), longer ones by
// sort_values_stably; `s` is scratch of scratch_doubles(len) doubles.
struct SortValues {
    static constexpr bool kShort = true;
    ShortLanePlaces short_lane_places = short_lane_places_at_level();  // picked once, when the call makes it
    Status whole(const Array& d, double* out) const {
        // Arrays are gap-free blocks without negative strides: a 1-D array of two or more
        // elements is read forwards from element 0.
        if (d.size() > 1 && d.strides()[0] != 1) return system_error("sort: a 1-D array that is not one run");
        // A long sort lets a pending signal (Ctrl-C) end it between its pieces.
        pool::StopScope scope;
        if (!sort_values_stably(d.base(), d.size(), out, (size_t)d.size() >= kStopCheckMin ? &kStopRequested : nullptr))
            return scope.status();
        return {};
    }
    static int64_t scratch_doubles(int64_t len) { return len; }
    static int64_t width(const AxisLanes& L, int64_t threads) { return block_width(L, threads); }
    // A contiguous lane from where it lies into its place in the result.
    void from(const double* src, int64_t len, double* out) const { sort_values_stably(src, len, out); }
    void operator()(double* v, int64_t len, double* s) const {
        sort_values_stably(v, len, s);
        std::copy(s, s + len, v);
    }
    // Short lanes m .. m+count-1, several at once, into the result.
    static_assert(kShortWidth <= AxisLanes::kMaxBlock);
    void short_block(const AxisLanes& L, int64_t m, int64_t count, double* out) const {
        constexpr int64_t W = kShortWidth;
        const int64_t len = L.len;
        double v[kShortMax * W];
        int64_t place[kShortMax * W];
        L.gather_interleaved(m, count, W, v);
        // GCC 12 takes the gathered block for uninitialised at this call; the gather fills every
        // element the call reads (len rows of W lanes).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
        short_lane_places(v, len, place);
#pragma GCC diagnostic pop
        if (L.inner == 1) {
            for (int64_t b = 0; b < count; ++b) {
                double* row = out + (m + b) * len;
                for (int64_t j = 0; j < len; ++j) row[place[j * W + b]] = v[j * W + b];
            }
            return;
        }
        double* p = out + m / L.inner * len * L.inner + m % L.inner;
        for (int64_t j = 0; j < len; ++j)
            for (int64_t b = 0; b < count; ++b) p[place[j * W + b] * L.inner + b] = v[j * W + b];
    }
};

struct SortPositions {
    static constexpr bool kShort = false;
    // The (key, position) items and their scratch, two doubles each.
    static int64_t scratch_doubles(int64_t len) { return 4 * len; }
    // Blocks of kMaxBlock lanes, rows one at a time: narrower blocks did not pay off here.
    static int64_t width(const AxisLanes& L, int64_t) { return L.block(); }
    // Items of positions first .. first+len-1 of a lane.
    static KeyIndex* items(double* a, double* v, int64_t len, int64_t first = 0) {
        auto* it = reinterpret_cast<KeyIndex*>(a);
        for (int64_t j = 0; j < len; ++j) it[j] = {nan_last_key(v[j]), (uint64_t)(first + j)};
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
    // A long lane: the items made and read in pieces, between which a signal may stop the call.
    Status pooled(double* v, int64_t len, double* s) const {
        constexpr int64_t kPiece = int64_t{1} << 18;
        pool::StopScope scope;
        auto* it = reinterpret_cast<KeyIndex*>(s);
        for (int64_t b = 0; b < len; b += kPiece) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            items(s + 2 * b, v + b, std::min(kPiece, len - b), b);
        }
        BR_TRY(pooled_stable_sort(it, it + len, (size_t)len, ByKey{}));
        for (int64_t b = 0; b < len; b += kPiece) {
            if (pool::stop_requested()) return ErrorValue::stopped();
            positions(it + b, v + b, std::min(kPiece, len - b));
        }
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

    if constexpr (requires(double* v) { op.pooled(v, len, v); }) {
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
    }

    const int64_t width = Op::width(L, threads);
    const int64_t blocks = L.blocks_of(width);
    const int64_t tasks = std::min(blocks, 4 * threads);
    // Lanes that are rows of the result are finished in their rows, other lanes in a buffer of
    // the task, a block of them at a time, and scattered from it. An op that can read a lane
    // where it lies does so when the lane is contiguous; strided lanes are gathered first, a
    // block at a time (reading each element once per line, not once per lane, keeps the lines
    // and pages in the caches), and each task also holds the scratch of one lane.
    const bool rows = L.inner == 1;
    bool in_place = false;
    if constexpr (requires(const double* p, double* v) { op.from(p, len, v); })
        in_place = L.step() == 1;
    const bool short_lanes = Op::kShort && len <= kShortMax;
    const int64_t per_task = short_lanes ? 0 : (rows ? 0 : width * len) + (in_place ? 0 : extra);
    BR_ASSIGN(auto buf, Scratch<double>::make((size_t)(tasks * per_task)));
    return pool::parallel_for(*h, tasks, 1, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            double* lanes = buf.get() + t * per_task;
            double* a = lanes + (rows ? 0 : width * len);
            const int64_t lo = blocks / tasks * t + std::min(t, blocks % tasks);
            const int64_t hi = lo + blocks / tasks + (t < blocks % tasks);
            // A signal may stop the task once some 2^16 values have been sorted since it last asked.
            int64_t unasked = 0;
            for (int64_t i = lo; i < hi; ++i) {
                const auto [m, count] = L.block_lanes_of(i, width);
                if ((unasked += count * len) >= (int64_t{1} << 16)) {
                    if (pool::stop_requested()) return;
                    unasked = 0;
                }
                if constexpr (Op::kShort) {
                    if (short_lanes) {
                        op.short_block(L, m, count, out);
                        continue;
                    }
                }
                if constexpr (requires(const double* p, double* v) { op.from(p, len, v); }) {
                    if (in_place) {
                        const double* s[AxisLanes::kMaxBlock];
                        L.starts(m, count, s);
                        double* v = rows ? out + m * len : lanes;
                        for (int64_t b = 0; b < count; ++b) op.from(s[b], len, v + b * len);
                        if (!rows) L.scatter(m, count, out, [&](int64_t b, int64_t j) { return v[b * len + j]; });
                        continue;
                    }
                }
                double* v = rows ? out + m * len : lanes;
                L.gather(m, count, v);
                for (int64_t b = 0; b < count; ++b) op(v + b * len, len, a);
                if (!rows) L.scatter(m, count, out, [&](int64_t b, int64_t j) { return v[b * len + j]; });
            }
        }
    });
}

template <class Op>
Result<NdArray> sort_along_axis(const NdArray& x, std::optional<int64_t> axis, const Op& op) {
    const Array& d = x.data;
    const auto k = normalize_axis(axis.value_or(-1), d.ndim());
    if (!k) return value_error("Axis out of bounds");
    BR_ASSIGN(Array out, Array::empty(d.shape()));
    if (d.size() == 0) return NdArray(std::move(out));
    if (d.ndim() == 1) {
        if constexpr (requires { op.whole(d, out.base()); }) {
            BR_TRY(op.whole(d, out.base()));
        } else {
            const int64_t n = d.size();
            if (n < int64_t(kPooledSortMin)) {
                d.copy_to_row_major(out.base());
            } else {
                // A long copy goes in pieces, between which a signal may stop the call.
                constexpr int64_t kPiece = int64_t{1} << 18;
                pool::StopScope scope;
                const double* src = d.base();
                const int64_t step = d.strides()[0];
                double* o = out.base();
                for (int64_t b = 0; b < n; b += kPiece) {
                    if (pool::stop_requested()) return ErrorValue::stopped();
                    const int64_t e = std::min(n, b + kPiece);
                    if (step == 1) std::copy(src + b, src + e, o + b);
                    else
                        for (int64_t i = b; i < e; ++i) o[i] = src[i * step];
                }
            }
            const int64_t extra = Op::scratch_doubles(n);
            BR_ASSIGN(auto buf, Scratch<double>::make((size_t)extra));
            if (n < int64_t(kPooledSortMin)) op(out.base(), n, buf.get());
            else BR_TRY(op.pooled(out.base(), n, buf.get()));
        }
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
