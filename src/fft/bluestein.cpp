// Lengths with a prime factor above kMaxOddRadix: Bluestein's chirp-z transform. With the chirp
// c_j = e^(-+ i*pi*j^2/n), X_k = c_k * sum_j (x_j c_j) conj(c_(k-j)), a convolution computed through
// transforms of a power-of-two length m >= 2n - 1.
#include <new>
#include <utility>

#include "fft/plan.h"
#include "core/stop/stop.h"

namespace brontel::fft {

void Plan::build_bluestein() {
    const double sign = dir_ == Direction::Forward ? -1.0 : 1.0;
    size_t m = 1;
    while (m < 2 * n_ - 1) {
        if (m > (SIZE_MAX >> 2)) throw std::bad_alloc();
        m *= 2;
    }
    bm_ = m;
    sub_ = Plan::build(m, Direction::Forward);
    // A build a signal stopped ends here: the plan is for no transform (planner.h).
    if (pool::stop_requested()) return;

    // j^2 modulo 2n, kept exact by adding 2j + 1 at each step.
    chr_.resize(n_);
    chi_.resize(n_);
    const uint64_t two_n = 2 * (uint64_t)n_;
    uint64_t sq = 0;
    for (size_t j = 0; j < n_; ++j) {
        Root w = unit_root(sq, two_n);
        chr_[j] = w.c;
        chi_[j] = sign * w.s;
        sq += 2 * (uint64_t)j + 1;
        if (sq >= two_n) sq -= two_n;
    }

    // The conjugate chirp placed at 0..n-1 and mirrored to m-n+1..m-1, transformed once and
    // divided by m (the scale of the inverse transform of the convolution).
    bfr_.assign(m, 0.0);
    bfi_.assign(m, 0.0);
    for (size_t j = 0; j < n_; ++j) {
        bfr_[j] = chr_[j];
        bfi_[j] = -chi_[j];
        if (j) {
            bfr_[m - j] = chr_[j];
            bfi_[m - j] = -chi_[j];
        }
    }
    std::vector<double> tr(sub_->scratch_len()), ti(sub_->scratch_len());
    sub_->run(bfr_.data(), bfi_.data(), tr.data(), ti.data());
    const double scale = 1.0 / (double)m;
    for (size_t k = 0; k < m; ++k) {
        bfr_[k] *= scale;
        bfi_[k] *= scale;
    }
    scratch_ = m + sub_->scratch_len();
    bytes_ = sub_->table_bytes() + (2 * n_ + 2 * m) * sizeof(double);
}

void Plan::run_bluestein(double* re, double* im, double* sr, double* si) const {
    const size_t n = n_, m = bm_;
    double* ar = sr;
    double* ai = si;
    for (size_t j = 0; j < n; ++j) {
        const double xr = re[j], xi = im[j], cr = chr_[j], ci = chi_[j];
        ar[j] = xr * cr - xi * ci;
        ai[j] = xr * ci + xi * cr;
    }
    for (size_t j = n; j < m; ++j) ar[j] = ai[j] = 0.0;
    sub_->run(ar, ai, sr + m, si + m);
    // conj(A*B): the forward transform of it is the conjugate of the inverse transform of A*B.
    for (size_t k = 0; k < m; ++k) {
        const double pr = ar[k] * bfr_[k] - ai[k] * bfi_[k];
        const double pi = ar[k] * bfi_[k] + ai[k] * bfr_[k];
        ar[k] = pr;
        ai[k] = -pi;
    }
    sub_->run(ar, ai, sr + m, si + m);
    for (size_t k = 0; k < n; ++k) {
        const double vr = ar[k], vi = -ai[k], cr = chr_[k], ci = chi_[k];
        re[k] = vr * cr - vi * ci;
        im[k] = vr * ci + vi * cr;
    }
}

}  // namespace brontel::fft
