// Long lengths in four steps. With n = n1 * n2, input index j = n2 * j1 + j2 and output index
// k = k1 + n1 * k2: X[k1 + n1*k2] = sum_j2 w_n^(j2*k1) w_n2^(j2*k2) sum_j1 x[n2*j1 + j2] w_n1^(j1*k1).
// The n2 columns (fixed j2) are taken kBatch at a time as interleaved sequences, transformed
// together and twiddled; each such block is kept as it is (the matrix in blocks of kBatch columns).
// The n1 rows are then taken kBatch at a time, one kBatch x kBatch tile of every block, transformed
// together and stored at their output positions. Every transform runs on a block in cache, and
// every move between a block and the long arrays is a run of kBatch adjacent values.
#include <algorithm>
#include <cmath>

#include "core/numerics/vector_level.h"
#include "fft/plan.h"
#include "core/stop/stop.h"

namespace brontel::fft {
namespace {

constexpr size_t kFourStepMin = size_t{1} << 20;  // below this, whole-sequence passes are as fast
constexpr size_t kMaxSide = size_t{1} << 14;      // sides are transformed by passes in cache
constexpr size_t kBatch = 16;                     // two cache lines of each part

// t[j*kBatch + b] = a[j*stride + b]
[[gnu::always_inline]] inline void take_rows_body(const double* __restrict a, size_t stride, size_t rows,
                                                  double* __restrict t) {
    for (size_t j = 0; j < rows; ++j)
        for (size_t b = 0; b < kBatch; ++b) t[j * kBatch + b] = a[j * stride + b];
}
void take_rows(const double* __restrict a, size_t stride, size_t rows, double* __restrict t) {
    return at_vector_level<&take_rows_body>(a, stride, rows, t);
}

// a[j*stride + b] = t[j*kBatch + b]
[[gnu::always_inline]] inline void put_rows_body(const double* __restrict t, size_t rows, double* __restrict a,
                                                 size_t stride) {
    for (size_t j = 0; j < rows; ++j)
        for (size_t b = 0; b < kBatch; ++b) a[j * stride + b] = t[j * kBatch + b];
}
void put_rows(const double* __restrict t, size_t rows, double* __restrict a, size_t stride) {
    return at_vector_level<&put_rows_body>(t, rows, a, stride);
}

[[gnu::always_inline]] inline void twiddle_body(double* __restrict re, double* __restrict im,
                                                const double* __restrict wr, const double* __restrict wi, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        const double a = re[k], c = im[k];
        re[k] = a * wr[k] - c * wi[k];
        im[k] = a * wi[k] + c * wr[k];
    }
}
void twiddle(double* __restrict re, double* __restrict im, const double* __restrict wr, const double* __restrict wi,
             size_t n) {
    return at_vector_level<&twiddle_body>(re, im, wr, wi, n);
}

// Rows r0..r0+kBatch-1 of the blocked matrix as interleaved sequences: element (r0 + r, c) sits in
// block c / kBatch at row r0 + r, lane c % kBatch, and goes to t[c*kBatch + r].
[[gnu::always_inline]] inline void take_tiles_body(const double* __restrict m, size_t n1, size_t n2, size_t r0,
                                                   double* __restrict t) {
    for (size_t cb = 0; cb < n2 / kBatch; ++cb) {
        const double* tile = m + cb * n1 * kBatch + r0 * kBatch;
        double* out = t + cb * kBatch * kBatch;
        for (size_t r = 0; r < kBatch; ++r)
            for (size_t b = 0; b < kBatch; ++b) out[b * kBatch + r] = tile[r * kBatch + b];
    }
}
void take_tiles(const double* __restrict m, size_t n1, size_t n2, size_t r0, double* __restrict t) {
    return at_vector_level<&take_tiles_body>(m, n1, n2, r0, t);
}

}  // namespace

bool Plan::build_four_step() {
    if (n_ < kFourStepMin) return false;
    // n1 <= sqrt(n) as large as possible with both sides multiples of kBatch.
    size_t n1 = (size_t)std::sqrt((double)n_);
    while (n1 * n1 > n_) --n1;
    n1 -= n1 % kBatch;
    while (n1 >= 2 * kBatch && (n_ % n1 || (n_ / n1) % kBatch)) n1 -= kBatch;
    if (n1 < 2 * kBatch || n_ % n1 || (n_ / n1) % kBatch || n_ / n1 > kMaxSide) return false;
    n1_ = n1;
    n2_ = n_ / n1;
    col_ = Plan::build(n1_, dir_, false);
    row_ = Plan::build(n2_, dir_, false);
    // Twiddles in the blocks' order: w^(k*c) for column c = cb*kBatch + b at [(cb*n1 + k)*kBatch + b].
    const double sign = dir_ == Direction::Forward ? -1.0 : 1.0;
    fwr_.reset(new double[n_]);
    fwi_.reset(new double[n_]);
    // A signal may stop a long build between blocks: the plan is then used by no transform.
    for (size_t cb = 0; cb < n2_ / kBatch && !pool::stop_requested(); ++cb)
        for (size_t k = 0; k < n1_; ++k)
            for (size_t b = 0; b < kBatch; ++b) {
                Root w = unit_root((uint64_t)k * (cb * kBatch + b), n_);
                fwr_[(cb * n1_ + k) * kBatch + b] = w.c;
                fwi_[(cb * n1_ + k) * kBatch + b] = sign * w.s;
            }
    // Scratch: the blocked matrix, a block of rows and the blocks' own scratch.
    scratch_ = n_ + 2 * kBatch * n2_;
    bytes_ = col_->table_bytes() + row_->table_bytes() + 2 * n_ * sizeof(double);
    return true;
}

void Plan::run_four_step(double* re, double* im, double* sr, double* si) const {
    const size_t n1 = n1_, n2 = n2_, block = kBatch * n1;
    double *mr = sr, *mi = si;                              // the matrix in blocks of kBatch columns
    double *tr = sr + n_, *ti = si + n_;                    // kBatch rows as interleaved sequences
    double *xr = tr + kBatch * n2, *xi = ti + kBatch * n2;  // scratch of the blocks' transforms
    // A signal may stop the transform between blocks, its values then unfinished.
    for (size_t cb = 0; cb < n2 / kBatch; ++cb) {
        if (pool::stop_requested()) return;
        double* br = mr + cb * block;
        double* bi = mi + cb * block;
        take_rows(re + cb * kBatch, n2, n1, br);
        take_rows(im + cb * kBatch, n2, n1, bi);
        col_->run_passes(br, bi, xr, xi, kBatch);
        twiddle(br, bi, &fwr_[cb * block], &fwi_[cb * block], block);
    }
    for (size_t r0 = 0; r0 < n1; r0 += kBatch) {
        if (pool::stop_requested()) return;
        take_tiles(mr, n1, n2, r0, tr);
        take_tiles(mi, n1, n2, r0, ti);
        row_->run_passes(tr, ti, xr, xi, kBatch);
        put_rows(tr, n2, re + r0, n1);
        put_rows(ti, n2, im + r0, n1);
    }
}

}  // namespace brontel::fft
