#include "core/move.h"

#include <algorithm>
#include <cstring>

#include "core/walk.h"

namespace brontel {
namespace {

struct Axis {
    int64_t len;
    int64_t src;
    int64_t dst;
};
using Axes = SmallVec<Axis, 8>;

int64_t magnitude(int64_t s) { return s < 0 ? -s : s; }

// The walk of a move: length-1 axes dropped; negative destination strides turned positive (both
// starts moved to the other end of the axis), so the destination is written in ascending order;
// axes sorted by destination stride, slowest first; neighbours that both sides step through
// evenly merged. false when there is nothing to move (an axis of length 0).
bool plan(std::span<const int64_t> shape, const int64_t* src_strides, std::span<const int64_t> dst_strides,
          const double*& s, double*& d, Axes& ax) {
    for (size_t k = 0; k < shape.size(); ++k) {
        const int64_t n = shape[k];
        if (n == 0) return false;
        if (n == 1) continue;
        int64_t ss = src_strides ? src_strides[k] : 0, ds = dst_strides[k];
        if (ds < 0) {
            d += ds * (n - 1);
            if (s) s += ss * (n - 1);
            ds = -ds;
            ss = -ss;
        }
        // Insertion keeps equal strides in axis order; a view has at most 63 axes longer than 1.
        size_t pos = ax.size();
        while (pos > 0 && ax[pos - 1].dst < ds) --pos;
        ax.insert(pos, Axis{n, ss, ds});
    }
    size_t m = 0;
    for (size_t k = 0; k < ax.size(); ++k) {
        if (m > 0) {
            Axis& outer = ax[m - 1];
            const Axis& in = ax[k];
            int64_t s_span, d_span;
            if (!__builtin_mul_overflow(in.src, in.len, &s_span) && !__builtin_mul_overflow(in.dst, in.len, &d_span) &&
                outer.src == s_span && outer.dst == d_span) {
                outer.len *= in.len;
                outer.src = in.src;
                outer.dst = in.dst;
                continue;
            }
        }
        ax[m++] = ax[k];
    }
    while (ax.size() > m) ax.pop_back();
    return true;
}

void copy_line(const double* s, int64_t ss, double* d, int64_t ds, int64_t n) {
    if (ds == 1) {
        if (ss == 1) {
            std::memcpy(d, s, (size_t)n * sizeof(double));
        } else if (ss == 0) {
            std::fill_n(d, n, *s);
        } else {
            for (int64_t i = 0; i < n; ++i) d[i] = s[i * ss];
        }
        return;
    }
    for (int64_t i = 0; i < n; ++i) d[i * ds] = s[i * ss];
}

void fill_line(double* d, int64_t ds, int64_t n, double v) {
    if (ds == 1) {
        std::fill_n(d, n, v);
        return;
    }
    for (int64_t i = 0; i < n; ++i) d[i * ds] = v;
}

// Calls f(s, s_step, d, d_step, n) for every line of the axes (the last one is the line axis).
template <class F>
void for_lines(const Axes& ax, const double* s, double* d, F&& f) {
    const size_t m = ax.size();
    if (m == 1) {
        f(s, ax[0].src, d, ax[0].dst, ax[0].len);
        return;
    }
    SmallVec<int64_t, 8> len(m), ss(m), ds(m);
    for (size_t k = 0; k < m; ++k) {
        len[k] = ax[k].len;
        ss[k] = ax[k].src;
        ds[k] = ax[k].dst;
    }
    Walk<2> w(len.span(), {ss.data(), ds.data()}, {const_cast<double*>(s), d}, false);
    w.run(0, w.total(), [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& st, int64_t n) {
        f(p[0], st[0], p[1], st[1], n);
    });
}

// A transposing copy goes in square tiles: a tile's source lines and destination lines
// (2 x 32 x 32 doubles) stay in the first-level cache while it is copied.
constexpr int64_t kTile = 32;
// Below this source step every cache line read serves several elements anyway.
constexpr int64_t kScatteredStep = 8;

// Rows along the line axis j (n of them), columns along the destination's innermost axis.
void copy_tiles(const double* s, int64_t sj, double* d, int64_t dj, int64_t rows, const Axis& in) {
    const int64_t si = in.src, di = in.dst, cols = in.len;
    for (int64_t r0 = 0; r0 < rows; r0 += kTile) {
        const int64_t r1 = std::min(rows, r0 + kTile);
        for (int64_t c0 = 0; c0 < cols; c0 += kTile) {
            const int64_t nc = std::min(cols - c0, kTile);
            for (int64_t r = r0; r < r1; ++r) {
                const double* sp = s + r * sj + c0 * si;
                double* dp = d + r * dj + c0 * di;
                for (int64_t c = 0; c < nc; ++c) dp[c * di] = sp[c * si];
            }
        }
    }
}

// The outer axis along which the source is densest, when tiling pays: the source's step along the
// destination's innermost axis scatters its reads, and that axis reads closer together.
int pick_tile_axis(const Axes& ax) {
    const size_t m = ax.size();
    if (m < 2) return -1;
    const Axis& in = ax[m - 1];
    if (in.len < kTile / 4 || magnitude(in.src) < kScatteredStep) return -1;
    int best = -1;
    for (size_t k = 0; k + 1 < m; ++k) {
        const int64_t a = magnitude(ax[k].src);
        if (a == 0 || ax[k].len < kTile / 4) continue;
        if (best < 0 || a < magnitude(ax[best].src)) best = (int)k;
    }
    if (best >= 0 && magnitude(ax[best].src) >= magnitude(in.src)) best = -1;
    return best;
}

}  // namespace

void move_elements(const View& src, double* dst, std::span<const int64_t> dst_strides) {
    const double* s = src.base;
    double* d = dst;
    Axes ax;
    if (!plan(src.shape.span(), src.strides.data(), dst_strides, s, d, ax)) return;
    if (ax.empty()) {
        *d = *s;
        return;
    }
    const int j = pick_tile_axis(ax);
    if (j < 0) {
        for_lines(ax, s, d, copy_line);
        return;
    }
    const Axis in = ax.back();
    ax.pop_back();
    const Axis tile_axis = ax[(size_t)j];
    ax.erase((size_t)j);
    ax.push_back(tile_axis);
    for_lines(ax, s, d, [&](const double* sp, int64_t sj, double* dp, int64_t dj, int64_t rows) {
        copy_tiles(sp, sj, dp, dj, rows, in);
    });
}

void fill_elements(double* dst, std::span<const int64_t> shape, std::span<const int64_t> strides, double value) {
    const double* s = nullptr;
    double* d = dst;
    Axes ax;
    if (!plan(shape, nullptr, strides, s, d, ax)) return;
    if (ax.empty()) {
        *d = value;
        return;
    }
    for_lines(ax, s, d, [&](const double*, int64_t, double* dp, int64_t ds, int64_t n) { fill_line(dp, ds, n, value); });
}

}  // namespace brontel
