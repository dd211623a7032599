#include "indexing/gather_plan.h"

#include <algorithm>
#include <cstring>

#include "core/record/move.h"
#include "threadpool/pool.h"
#include "threadpool/thresholds.h"

namespace brontel::indexing {
namespace {

// A tile: at least kTileRows rows (each column of the source read as a run of that many elements),
// taken kTileElements elements (8 KiB) at a time, at least kTileCols columns, so the tile's result
// lines and the source lines it reads stay in the first-level cache. Short units (a tile's rows by
// the whole last axis, up to kSweepElements / 2 elements) go in groups of kSweepElements elements
// in all, a band of kBandCols columns through every unit of the group before the next band: each
// source column is then read on down the outer axes while the group's result lines stay in the
// second-level cache.
constexpr int64_t kTileRows = 64;
constexpr int64_t kTileCols = 16;
constexpr int64_t kTileElements = 1024;
constexpr int64_t kBandCols = 32;
constexpr int64_t kSweepElements = 32768;
// Below this source step along the result's last axis its reads already share lines.
constexpr int64_t kScatteredStep = 4;
constexpr int64_t kGatherGrain = 8192;
// Runs shorter than this are copied inline, without the call of the mover's run copy.
constexpr int64_t kShortRun = 64;

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

GatherPlan::GatherPlan(std::span<const GatherAxis> axes, int64_t base, PlanUse use) : base_(base) {
    SmallVec<Axis, 8> ax;
    int64_t dst = 1;
    count_ = 1;
    for (const GatherAxis& a : axes) count_ *= a.len;  // the caller checked the product
    for (size_t k = axes.size(); k-- > 0;) {
        const GatherAxis& a = axes[k];
        Axis b{a.len, a.src, dst, a.table};
        dst *= a.len;
        if (a.len == 1) {
            if (a.table) base_ += a.table[0];
            continue;
        }
        if (b.table) {
            // Positions evenly spaced (a range, or every third) are a slice.
            const int64_t* t = b.table;
            const int64_t step = t[1] - t[0];
            bool even = true;
            for (int64_t i = 2; i < b.len && even; ++i) even = t[i] - t[i - 1] == step;
            if (even) {
                base_ += t[0];
                b.src = step;
                b.table = nullptr;
            }
        }
        ax.push_back(b);
    }
    // ax holds the axes innermost first; merge those that run on evenly in both arrays.
    SmallVec<Axis, 8> m;  // outermost first
    for (size_t k = ax.size(); k-- > 0;) {
        const Axis& a = ax[k];
        if (!m.empty()) {
            Axis& b = m.back();  // the axis just outside `a`
            if (!a.table && !b.table && b.src == a.len * a.src && b.dst == a.len * a.dst) {
                b = Axis{b.len * a.len, a.src, a.dst, nullptr};
                continue;
            }
        }
        m.push_back(a);
    }
    if (m.empty()) {
        nunits_ = 1;
        return;
    }
    in_ = m.back();
    m.pop_back();
    // The result's order crosses the source's where another axis reads closer together than the
    // last one, which scatters its reads: then tiles of that axis by the last one are read along
    // it and written across. An axis of listed positions is read so only in short units; listed
    // positions along the last axis are read in result order (tiles of them measured slower), but
    // written in tiles by the scatter.
    auto densest = [&](bool listed) {
        int best = -1;
        if ((in_.table && use == PlanUse::Gather) || in_.len < 2 || magnitude(in_.src) < kScatteredStep) return best;
        for (size_t k = 0; k < m.size(); ++k) {
            if (m[k].len < 4 || (m[k].table && !listed)) continue;
            if (best < 0 || magnitude(m[k].src) < magnitude(m[(size_t)best].src)) best = (int)k;
        }
        if (best >= 0 && magnitude(m[(size_t)best].src) >= magnitude(in_.src)) best = -1;
        return best;
    };
    auto tile_rows = [&](const Axis& a) {
        return std::min(a.len, std::max(kTileRows, (kTileElements / std::min(in_.len, kTileCols)) & ~int64_t(3)));
    };
    int best = densest(true);
    if (best >= 0 && m[(size_t)best].table && use == PlanUse::Gather &&
        tile_rows(m[(size_t)best]) * in_.len > kSweepElements / 2)
        best = densest(false);
    if (best >= 0) {
        tiled_ = true;
        mid_ = m[(size_t)best];
        for (size_t k = 0; k < m.size(); ++k)
            if ((int)k != best) outer_.push_back(m[k]);
    } else if (!m.empty()) {
        mid_ = m.back();
        m.pop_back();
        outer_ = std::move(m);
    }
    int64_t outer = 1;
    for (const Axis& a : outer_) outer *= a.len;
    if (tiled_) {
        rows_ = tile_rows(mid_);
        const int64_t unit = rows_ * in_.len;
        group_ = unit > kSweepElements / 2 ? 1 : kSweepElements / unit;
    }
    nunits_ = outer * per_unit_axis();
    unit_elems_ = rows_ * in_.len;
}

namespace {

// The moves of a walk between the strided side (a pointer) and the row-major side (an offset r
// into it): n elements along a step, at listed offsets or along a run; and a tile of nb row-major
// rows of ny elements each, whose columns are runs on the strided side (x + y * as there, rows rs
// apart on the other). Each loop runs in selection order.
struct GatherMove {
    double* out;
    TransposeTile transpose;
    void strided(const double* a, int64_t st, int64_t r, int64_t n) const {
        double* d = out + r;
        for (int64_t y = 0; y < n; ++y) d[y] = a[y * st];
    }
    void listed(const double* a, const int64_t* t, int64_t r, int64_t n) const {
        double* d = out + r;
        for (int64_t y = 0; y < n; ++y) d[y] = a[t[y]];
    }
    void run(const double* a, int64_t r, int64_t n) const {
        if (n >= kShortRun) copy_run(out + r, a, n);
        else std::memcpy(out + r, a, (size_t)n * sizeof(double));
    }
    void tile(const double* a, int64_t as, int64_t r, int64_t rs, int64_t nb, int64_t ny) const {
        transpose(a, as, out + r, rs, nb, ny);
    }
    // Listed columns are never tiled by the gather (see the plan).
    void listed_tile(const double*, const int64_t*, int64_t, int64_t, int64_t, int64_t) const {}
};

struct ScatterMove {
    const double* in;
    TransposeTile transpose;
    void strided(double* a, int64_t st, int64_t r, int64_t n) const {
        const double* v = in + r;
        for (int64_t y = 0; y < n; ++y) a[y * st] = v[y];
    }
    void listed(double* a, const int64_t* t, int64_t r, int64_t n) const {
        const double* v = in + r;
        for (int64_t y = 0; y < n; ++y) a[t[y]] = v[y];
    }
    void run(double* a, int64_t r, int64_t n) const {
        if (n >= kShortRun) copy_run(a, in + r, n);
        else std::memcpy(a, in + r, (size_t)n * sizeof(double));
    }
    // The tile's row-major rows are its columns on the strided side: the transposition the other
    // way round, so its reads of the values stay in cache and its writes run along the target.
    void tile(double* a, int64_t as, int64_t r, int64_t rs, int64_t nb, int64_t ny) const {
        transpose(in + r, rs, a, as, ny, nb);
    }
    // A tile whose columns on the strided side are runs at listed offsets: turned in a buffer of
    // the first-level cache, then each column copied to its place as a run.
    void listed_tile(double* a, const int64_t* t, int64_t r, int64_t rs, int64_t nb, int64_t ny) const {
        // The largest tile: kTileRows rows by a band of kBandCols columns, or kTileElements.
        constexpr int64_t kMost = kTileRows * kBandCols > kTileElements ? kTileRows * kBandCols : kTileElements;
        if (nb * ny > kMost) {
            for (int64_t x = 0; x < nb; ++x) listed(a + x, t, r + x * rs, ny);
            return;
        }
        double buf[kMost];
        transpose(in + r, rs, buf, nb, ny, nb);
        for (int64_t y = 0; y < ny; ++y) std::memcpy(a + t[y], buf + y * nb, (size_t)nb * sizeof(double));
    }
};

struct FillMove {
    double value;
    void strided(double* a, int64_t st, int64_t, int64_t n) const {
        for (int64_t y = 0; y < n; ++y) a[y * st] = value;
    }
    void listed(double* a, const int64_t* t, int64_t, int64_t n) const {
        for (int64_t y = 0; y < n; ++y) a[t[y]] = value;
    }
    void run(double* a, int64_t, int64_t n) const { std::fill_n(a, n, value); }
    void tile(double* a, int64_t as, int64_t, int64_t, int64_t nb, int64_t ny) const {
        for (int64_t y = 0; y < ny; ++y) std::fill_n(a + y * as, nb, value);
    }
    void listed_tile(double* a, const int64_t* t, int64_t, int64_t, int64_t nb, int64_t ny) const {
        for (int64_t y = 0; y < ny; ++y) std::fill_n(a + t[y], nb, value);
    }
};

}  // namespace

template <class P, class Op>
void GatherPlan::units(P* src, const Op& op, int64_t begin, int64_t end) const noexcept {
    // Whole runs along the result's last axis, one per position of the middle axis.
    const int64_t per = per_unit_axis();
    const Axis in = in_, mid = mid_;
    int64_t u = begin;
    while (u < end) {
        int64_t j = u % per, so, dof;
        outer_offsets(u / per, so, dof);
        P* s = src + so;
        const int64_t stop = end - u < per - j ? j + (end - u) : per;
        u += stop - j;
        if (in.table) {
            for (; j < stop; ++j) op.listed(s + mid.at(j), in.table, dof + j * mid.dst, in.len);
        } else if (in.src == 1) {
            for (; j < stop; ++j) op.run(s + mid.at(j), dof + j * mid.dst, in.len);
        } else {
            for (; j < stop; ++j) op.strided(s + mid.at(j), in.src, dof + j * mid.dst, in.len);
        }
    }
}

template <class P, class Op>
void GatherPlan::tiles(P* src, const Op& op, int64_t begin, int64_t end) const noexcept {
    // Tiles of rows of the middle axis, read along it (its step is the shorter) and turned into
    // result rows in place: by the mover's tile kernel where its step is 1 and the last axis's
    // even, else element by element, each result row of the tile from its source offsets.
    const int64_t per = per_unit_axis(), rows = rows_;
    const Axis in = in_, mid = mid_;
    const bool listed_run = !mid.table && mid.src == 1 && in.table;
    const bool run = !mid.table && mid.src == 1 && !in.table;
    for (int64_t g0 = begin; g0 < end; g0 += group_) {
        const int64_t g1 = end - g0 < group_ ? end : g0 + group_;
        // A band through the group, or, for a unit alone, kTileElements elements at a time.
        int64_t cols = kBandCols;
        if (group_ == 1) {
            const int64_t x0 = (g0 % per) * rows;
            cols = kTileElements / (mid.len - x0 < rows ? mid.len - x0 : rows);
        }
        if (cols > in.len) cols = in.len;
        for (int64_t y0 = 0; y0 < in.len; y0 += cols) {
            const int64_t ny = in.len - y0 < cols ? in.len - y0 : cols;
            for (int64_t u = g0; u < g1; ++u) {
                int64_t so, dof;
                const int64_t x0 = (u % per) * rows;
                outer_offsets(u / per, so, dof);
                P* s = src + so;
                const int64_t nb = mid.len - x0 < rows ? mid.len - x0 : rows;
                const int64_t r = dof + x0 * mid.dst + y0;
                if (run) {
                    op.tile(s + x0 + y0 * in.src, in.src, r, mid.dst, nb, ny);
                    continue;
                }
                if (in.table && listed_run) {
                    op.listed_tile(s + x0, in.table + y0, r, mid.dst, nb, ny);
                    continue;
                }
                if (in.table) {
                    for (int64_t t = 0; t < nb; ++t) op.listed(s + mid.at(x0 + t), in.table + y0, r + t * mid.dst, ny);
                    continue;
                }
                P* sy = s + y0 * in.src;
                for (int64_t t = 0; t < nb; ++t) op.strided(sy + mid.at(x0 + t), in.src, r + t * mid.dst, ny);
            }
        }
    }
}

Status GatherPlan::run(const double* src, double* out) const {
    if (count_ == 0) return {};
    const GatherMove op{out, transpose_tile_kernel()};
    auto part = [&](int64_t begin, int64_t end) { walk(src, op, begin, end); };
    if (!pool::use_pool(pool::Cost::medium, count_)) {
        part(0, nunits_);
        return {};
    }
    const int64_t grain = unit_elems_ >= kGatherGrain ? 1 : kGatherGrain / unit_elems_;
    return pool::parallel_for(nunits_, grain, part);
}

void GatherPlan::scatter(double* dst, const double* values) const {
    if (count_ > 0) walk(dst, ScatterMove{values, transpose_tile_kernel()}, 0, nunits_);
}

void GatherPlan::fill(double* dst, double value) const {
    if (count_ > 0) walk(dst, FillMove{value}, 0, nunits_);
}

}  // namespace brontel::indexing
