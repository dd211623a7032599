#include "core/record/move.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/numerics/vector_level.h"
#include "core/walk/walk.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>
#endif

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

// d[i] = s[-i]: a reversed axis (flip, rot90) read with shuffles rather than one element at a time.
[[gnu::always_inline]] inline void reverse_run_body(double* __restrict d, const double* __restrict s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = s[-i];
}

// d[i] = s[2i]: every other element (a slice with step 2), read in vectors and shuffled.
[[gnu::always_inline]] inline void every_other_run_body(double* __restrict d, const double* __restrict s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = s[2 * i];
}

#if defined(BR_HAVE_X86_KERNELS)
BR_TARGET_AVX2 void copy_run_avx2(double* d, const double* s, int64_t n) {
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256d a = _mm256_loadu_pd(s + i), b = _mm256_loadu_pd(s + i + 4);
        const __m256d c = _mm256_loadu_pd(s + i + 8), e = _mm256_loadu_pd(s + i + 12);
        _mm256_storeu_pd(d + i, a);
        _mm256_storeu_pd(d + i + 4, b);
        _mm256_storeu_pd(d + i + 8, c);
        _mm256_storeu_pd(d + i + 12, e);
    }
    if (i < n) std::memcpy(d + i, s + i, (size_t)(n - i) * sizeof(double));
}

// Every x86-64 processor has these instructions.
void copy_run_baseline(double* d, const double* s, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128d a = _mm_loadu_pd(s + i), b = _mm_loadu_pd(s + i + 2);
        const __m128d c = _mm_loadu_pd(s + i + 4), e = _mm_loadu_pd(s + i + 6);
        _mm_storeu_pd(d + i, a);
        _mm_storeu_pd(d + i + 2, b);
        _mm_storeu_pd(d + i + 4, c);
        _mm_storeu_pd(d + i + 6, e);
    }
    if (i < n) std::memcpy(d + i, s + i, (size_t)(n - i) * sizeof(double));
}
#else
void copy_run_baseline(double* d, const double* s, int64_t n) { std::memcpy(d, s, (size_t)n * sizeof(double)); }
#endif

// The loop of a long run's copy (see copy_run).
using RunCopy = void (*)(double* d, const double* s, int64_t n);
constexpr PerLevel<RunCopy> kRunCopy = BR_PER_LEVEL(copy_run_baseline, copy_run_avx2, copy_run_avx2);

// Runs from 2 KiB go through the loop; below that the library's copy uses vector moves too.
constexpr int64_t kLoopFrom = 256;

inline void copy_run_with(RunCopy loop, double* d, const double* s, int64_t n) {
    if (n >= kLoopFrom) loop(d, s, n);
    else if (n > 0) std::memcpy(d, s, (size_t)n * sizeof(double));
}

// Lines shorter than this are copied element by element on the spot: a call to a per-level
// loop would cost more than the copy.
constexpr int64_t kShortLine = 8;

// The loops of a walk's lines, picked once per move for every line of it.
struct LineLoops {
    RunCopy copy;         // d[i] = s[i], long runs (copy_run)
    RunCopy reverse;      // d[i] = s[-i]
    RunCopy every_other;  // d[i] = s[2i]
    static LineLoops pick() {
        return {kRunCopy.pick(), pick_body<&reverse_run_body>(), pick_body<&every_other_run_body>()};
    }
};

void copy_line(const LineLoops& loops, const double* s, int64_t ss, double* d, int64_t ds, int64_t n) {
    if (ds == 1) {
        if (ss == 1) {
            copy_run_with(loops.copy, d, s, n);
        } else if (ss == 0) {
            std::fill_n(d, n, *s);
        } else if (n < kShortLine) {
            for (int64_t i = 0; i < n; ++i) d[i] = s[i * ss];
        } else if (ss == -1) {
            loops.reverse(d, s, n);
        } else if (ss == 2) {
            loops.every_other(d, s, n);
        } else {
            for (int64_t i = 0; i < n; ++i) d[i] = s[i * ss];
        }
        return;
    }
    for (int64_t i = 0; i < n; ++i) d[i * ds] = s[i * ss];
}

// Rows of n contiguous elements (n below kShortBlock) whose starts step by ss and ds: each row one
// fixed-size copy the compiler unrolls, no call and no walk per row (a flipped or sliced matrix of
// short rows, rows gathered from a wider matrix).
constexpr int64_t kShortBlock = 16;

template <int64_t N>
void copy_rows_of(const double* s, int64_t ss, double* d, int64_t ds, int64_t rows) {
    for (int64_t r = 0; r < rows; ++r) std::memcpy(d + r * ds, s + r * ss, N * sizeof(double));
}

template <int64_t... N>
void copy_short_rows(const double* s, int64_t ss, double* d, int64_t ds, int64_t rows, int64_t n,
                     std::integer_sequence<int64_t, N...>) {
    ((n == N + 1 ? copy_rows_of<N + 1>(s, ss, d, ds, rows) : void()), ...);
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

// A transposing copy goes tile by tile: a tile's source lines (kTileRows doubles each, kTileCols
// of them) and destination lines (the other way round) stay in the first-level cache meanwhile.
constexpr int64_t kTileRows = 64;
constexpr int64_t kTileCols = 16;
// Below this source step every cache line read serves several elements anyway.
constexpr int64_t kScatteredStep = 8;

// d[r * dr + c] = s[r + c * sc] for the elements not covered by a register kernel: rows from r0,
// columns from c0 (the rest of the tile is done).
void transpose_rest(const double* s, int64_t sc, double* d, int64_t dr, int64_t rows, int64_t cols, int64_t r0,
                    int64_t c0) {
    // Rows with nothing left are not visited: a tile of whole register blocks has no rest at all.
    if (c0 < cols)
        for (int64_t r = 0; r < r0; ++r)
            for (int64_t c = c0; c < cols; ++c) d[r * dr + c] = s[r + c * sc];
    for (int64_t r = r0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c) d[r * dr + c] = s[r + c * sc];
}

#if defined(BR_HAVE_X86_KERNELS)
// A tile of two columns (destination rows of two elements), four rows at a time.
BR_TARGET_AVX2 void transpose_two_columns_avx2(const double* s, int64_t sc, double* d, int64_t dr, int64_t rows) {
    const int64_t r4 = rows & ~int64_t(3);
    if (dr == 2) {  // rows that follow one another: whole vectors stored, half as many stores
        for (int64_t r = 0; r < r4; r += 4) {
            const __m256d a = _mm256_loadu_pd(s + r), b = _mm256_loadu_pd(s + sc + r);
            const __m256d lo = _mm256_unpacklo_pd(a, b), hi = _mm256_unpackhi_pd(a, b);  // a0 b0 a2 b2, a1 b1 a3 b3
            _mm256_storeu_pd(d + 2 * r, _mm256_permute2f128_pd(lo, hi, 0x20));
            _mm256_storeu_pd(d + 2 * r + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
        }
        return transpose_rest(s + r4, sc, d + r4 * dr, dr, rows - r4, 2, 0, 0);
    }
    for (int64_t r = 0; r < r4; r += 4) {
        const __m256d a = _mm256_loadu_pd(s + r), b = _mm256_loadu_pd(s + sc + r);
        const __m256d lo = _mm256_unpacklo_pd(a, b), hi = _mm256_unpackhi_pd(a, b);  // a0 b0 a2 b2, a1 b1 a3 b3
        double* dp = d + r * dr;
        _mm_storeu_pd(dp, _mm256_castpd256_pd128(lo));
        _mm_storeu_pd(dp + dr, _mm256_castpd256_pd128(hi));
        _mm_storeu_pd(dp + 2 * dr, _mm256_extractf128_pd(lo, 1));
        _mm_storeu_pd(dp + 3 * dr, _mm256_extractf128_pd(hi, 1));
    }
    transpose_rest(s + r4, sc, d + r4 * dr, dr, rows - r4, 2, 0, 0);
}

// A tile of three columns whose destination rows follow one another (dr == 3), four rows at a time.
BR_TARGET_AVX2 void transpose_three_columns_avx2(const double* s, int64_t sc, double* d, int64_t rows) {
    const int64_t r4 = rows & ~int64_t(3);
    for (int64_t r = 0; r < r4; r += 4) {
        // Four rows of columns a, b, c become a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3: each column
        // is permuted so that every element sits in the lane it takes in its output vector.
        const __m256d a = _mm256_permute4x64_pd(_mm256_loadu_pd(s + r), 0x6C);           // a0 a3 a2 a1
        const __m256d b = _mm256_permute_pd(_mm256_loadu_pd(s + sc + r), 0x5);          // b1 b0 b3 b2
        const __m256d c = _mm256_permute4x64_pd(_mm256_loadu_pd(s + 2 * sc + r), 0xC6);  // c2 c1 c0 c3
        double* dp = d + 3 * r;
        _mm256_storeu_pd(dp, _mm256_blend_pd(_mm256_blend_pd(a, b, 0x2), c, 0x4));
        _mm256_storeu_pd(dp + 4, _mm256_blend_pd(_mm256_blend_pd(b, c, 0x2), a, 0x4));
        _mm256_storeu_pd(dp + 8, _mm256_blend_pd(_mm256_blend_pd(c, a, 0x2), b, 0x4));
    }
    transpose_rest(s + r4, sc, d + 3 * r4, 3, rows - r4, 3, 0, 0);
}

// A tile of a transposition proper (the source steps by 1 along the rows, the destination by 1
// along the columns), exchanged four rows by four columns in registers.
BR_TARGET_AVX2 void transpose_tile_avx2(const double* s, int64_t sc, double* d, int64_t dr,
                                        int64_t rows, int64_t cols) {
    if (cols == 2) return transpose_two_columns_avx2(s, sc, d, dr, rows);
    if (cols == 3 && dr == 3) return transpose_three_columns_avx2(s, sc, d, rows);
    const int64_t r4 = rows & ~int64_t(3), c4 = cols & ~int64_t(3);
    for (int64_t r = 0; r < r4; r += 4) {
        const double* sp = s + r;
        double* dp = d + r * dr;
        for (int64_t c = 0; c < c4; c += 4) {
            // a_k: rows r .. r+3 of column c+k.
            const __m256d a0 = _mm256_loadu_pd(sp + c * sc), a1 = _mm256_loadu_pd(sp + (c + 1) * sc);
            const __m256d a2 = _mm256_loadu_pd(sp + (c + 2) * sc), a3 = _mm256_loadu_pd(sp + (c + 3) * sc);
            const __m256d t0 = _mm256_unpacklo_pd(a0, a1), t1 = _mm256_unpackhi_pd(a0, a1);
            const __m256d t2 = _mm256_unpacklo_pd(a2, a3), t3 = _mm256_unpackhi_pd(a2, a3);
            _mm256_storeu_pd(dp + c, _mm256_permute2f128_pd(t0, t2, 0x20));
            _mm256_storeu_pd(dp + dr + c, _mm256_permute2f128_pd(t1, t3, 0x20));
            _mm256_storeu_pd(dp + 2 * dr + c, _mm256_permute2f128_pd(t0, t2, 0x31));
            _mm256_storeu_pd(dp + 3 * dr + c, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
    }
    transpose_rest(s, sc, d, dr, rows, cols, r4, c4);
}

// The same, two rows by two columns (every x86-64 processor has these instructions).
void transpose_tile_baseline(const double* s, int64_t sc, double* d, int64_t dr, int64_t rows, int64_t cols) {
    const int64_t r2 = rows & ~int64_t(1), c2 = cols & ~int64_t(1);
    for (int64_t r = 0; r < r2; r += 2) {
        const double* sp = s + r;
        double* d0 = d + r * dr;
        for (int64_t c = 0; c < c2; c += 2) {
            const __m128d a = _mm_loadu_pd(sp + c * sc), b = _mm_loadu_pd(sp + (c + 1) * sc);
            _mm_storeu_pd(d0 + c, _mm_unpacklo_pd(a, b));
            _mm_storeu_pd(d0 + dr + c, _mm_unpackhi_pd(a, b));
        }
    }
    transpose_rest(s, sc, d, dr, rows, cols, r2, c2);
}
#else
void transpose_tile_baseline(const double* s, int64_t sc, double* d, int64_t dr, int64_t rows, int64_t cols) {
    transpose_rest(s, sc, d, dr, rows, cols, 0, 0);
}
#endif

constexpr PerLevel<TransposeTile> kTransposeTile =
        BR_PER_LEVEL(transpose_tile_baseline, transpose_tile_avx2, transpose_tile_avx2);

// Rows along the line axis j, columns along the destination's innermost axis.
void copy_tiles(TransposeTile transpose_tile, const double* s, int64_t sj, double* d, int64_t dj, int64_t rows,
                const Axis& in) {
    const int64_t si = in.src, di = in.dst, cols = in.len;
    const bool proper = sj == 1 && di == 1;
    for (int64_t r0 = 0; r0 < rows; r0 += kTileRows) {
        const int64_t nr = std::min(rows - r0, kTileRows);
        for (int64_t c0 = 0; c0 < cols; c0 += kTileCols) {
            const int64_t nc = std::min(cols - c0, kTileCols);
            const double* sp = s + r0 * sj + c0 * si;
            double* dp = d + r0 * dj + c0 * di;
            if (proper) {
                transpose_tile(sp, si, dp, dj, nr, nc);
                continue;
            }
            for (int64_t r = 0; r < nr; ++r)
                for (int64_t c = 0; c < nc; ++c) dp[r * dj + c * di] = sp[r * sj + c * si];
        }
    }
}

// The outer axis along which the source is densest, when tiling pays: the source's step along the
// destination's innermost axis scatters its reads, and that axis reads closer together (an
// innermost axis of two or three elements too: its tiles are two or three columns wide).
int pick_tile_axis(const Axes& ax) {
    const size_t m = ax.size();
    if (m < 2) return -1;
    const Axis& in = ax[m - 1];
    if (in.len < 2 || magnitude(in.src) < kScatteredStep) return -1;
    int best = -1;
    for (size_t k = 0; k + 1 < m; ++k) {
        const int64_t a = magnitude(ax[k].src);
        if (a == 0 || ax[k].len < 4) continue;
        if (best < 0 || a < magnitude(ax[best].src)) best = (int)k;
    }
    if (best >= 0 && magnitude(ax[best].src) >= magnitude(in.src)) best = -1;
    return best;
}

}  // namespace

TransposeTile transpose_tile_kernel() { return kTransposeTile.pick(); }

void copy_run(double* dst, const double* src, int64_t n) {
    if (n >= kLoopFrom) kRunCopy.pick()(dst, src, n);
    else if (n > 0) std::memcpy(dst, src, (size_t)n * sizeof(double));
}

void move_elements(const View& src, double* dst, std::span<const int64_t> dst_strides) {
    const double* s = src.base;
    double* d = dst;
    Axes ax;
    if (!plan(src.shape.span(), src.strides.data(), dst_strides, s, d, ax)) return;
    if (ax.empty()) {
        *d = *s;
        return;
    }
    // The kernels are chosen once for every line and tile of the walk.
    const int j = pick_tile_axis(ax);
    if (j < 0 && ax.size() >= 2 && ax.back().src == 1 && ax.back().dst == 1 && ax.back().len < kShortBlock) {
        const int64_t n = ax.back().len;
        ax.pop_back();
        for_lines(ax, s, d, [n](const double* sp, int64_t ss, double* dp, int64_t ds, int64_t rows) {
            copy_short_rows(sp, ss, dp, ds, rows, n, std::make_integer_sequence<int64_t, kShortBlock - 1>{});
        });
        return;
    }
    if (j < 0) {
        const LineLoops loops = LineLoops::pick();
        for_lines(ax, s, d, [&loops](const double* sp, int64_t ss, double* dp, int64_t ds, int64_t n) {
            copy_line(loops, sp, ss, dp, ds, n);
        });
        return;
    }
    const TransposeTile tile = kTransposeTile.pick();
    const Axis in = ax.back();
    ax.pop_back();
    const Axis tile_axis = ax[(size_t)j];
    ax.erase((size_t)j);
    ax.push_back(tile_axis);
    for_lines(ax, s, d, [&](const double* sp, int64_t sj, double* dp, int64_t dj, int64_t rows) {
        copy_tiles(tile, sp, sj, dp, dj, rows, in);
    });
}

bool move_transposes(const View& src, std::span<const int64_t> dst_strides) {
    const double* s = src.base;
    double* d = nullptr;
    Axes ax;
    return plan(src.shape.span(), src.strides.data(), dst_strides, s, d, ax) && pick_tile_axis(ax) >= 0;
}

namespace {

// The range [begin, end) of positions of the view (s, shape, strides) into d, its row-major copy:
// the blocks of the outermost axis that the range covers whole in one move, the parts of a block
// at either end by the same rule one axis further in.
void move_range(const double* s, std::span<const int64_t> shape, std::span<const int64_t> strides, double* d,
                int64_t begin, int64_t end) {
    if (begin >= end) return;
    int64_t block = 1;
    for (size_t k = 1; k < shape.size(); ++k) block *= shape[k];
    const std::span<const int64_t> inner_shape = shape.subspan(1), inner_strides = strides.subspan(1);
    int64_t i0 = begin / block;
    const int64_t i1 = end / block;
    if (i0 == i1) {
        move_range(s + i0 * strides[0], inner_shape, inner_strides, d + i0 * block, begin - i0 * block,
                   end - i0 * block);
        return;
    }
    if (begin > i0 * block) {
        move_range(s + i0 * strides[0], inner_shape, inner_strides, d + i0 * block, begin - i0 * block, block);
        ++i0;
    }
    if (i1 > i0) {
        View whole{s + i0 * strides[0], Shape(shape), Strides(strides)};
        whole.shape[0] = i1 - i0;
        move_elements(whole, d + i0 * block, row_major_strides(whole.shape));
    }
    if (end > i1 * block) move_range(s + i1 * strides[0], inner_shape, inner_strides, d + i1 * block, 0, end - i1 * block);
}

}  // namespace

void move_flat_range(const View& src, double* dst, int64_t begin, int64_t end) {
    if (src.shape.empty()) {
        if (begin < end) *dst = *src.base;
        return;
    }
    for (int64_t n : src.shape)
        if (n == 0) return;
    move_range(src.base, src.shape.span(), src.strides.span(), dst, begin, end);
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
