#include "fft/plan.h"

#include <cmath>
#include <utility>

#include "fft/kernels.h"
#include "core/stop/stop.h"

namespace brontel::fft {

Root unit_root(uint64_t j, uint64_t n) {
    // 8j = o*n + f: the angle is (o + f/n) * pi/4, o the octant. Odd octants are measured from
    // their upper end, so the angle handed to cos/sin is g/n * pi/4 with g <= n.
    const unsigned __int128 e = (unsigned __int128)j * 8;
    const unsigned o = (unsigned)(e / n);
    const uint64_t f = (uint64_t)(e - (unsigned __int128)o * n);
    const uint64_t g = (o & 1) ? n - f : f;
    double c, s;
    if (g == 0) {
        c = 1.0;
        s = 0.0;
    } else if (g == n) {
        c = s = 0.70710678118654752440;  // sqrt(1/2), correctly rounded
    } else {
        const double a = (double)g / (double)n * 0.78539816339744830962;
        c = std::cos(a);
        s = std::sin(a);
    }
    switch (o & 7) {
        case 0: return {c, s};
        case 1: return {s, c};
        case 2: return {-s, c};
        case 3: return {-c, s};
        case 4: return {-c, -s};
        case 5: return {-s, -c};
        case 6: return {s, -c};
        default: return {c, -s};
    }
}

namespace {

// Radices of n: eights and fours, then threes, fives and the other odd primes ascending, a lone two
// last (where its stride is longest). False when a prime factor exceeds kMaxOddRadix.
bool factor(size_t n, std::vector<unsigned>& out) {
    size_t twos = 0;
    while (n % 2 == 0) {
        n /= 2;
        ++twos;
    }
    // 2^t as eights with one or two fours for the rest: a pass of two is the least efficient.
    size_t eights = twos / 3, fours = 0, two = 0;
    if (twos % 3 == 2) fours = 1;
    else if (twos % 3 == 1 && eights > 0) --eights, fours = 2;
    else if (twos % 3 == 1) two = 1;
    out.insert(out.end(), eights, 8u);
    out.insert(out.end(), fours, 4u);
    for (unsigned p = 3; p <= kMaxOddRadix; p += 2)
        while (n % p == 0) {
            n /= p;
            out.push_back(p);
        }
    if (two) out.push_back(2);
    return n == 1;
}

}  // namespace

std::shared_ptr<const Plan> Plan::build(size_t n, Direction d, bool blocked) {
    auto plan = std::make_shared<Plan>(n, d);
    std::vector<unsigned> radices;
    if (n <= 1 || factor(n, radices)) {
        if (!blocked || !plan->build_four_step()) plan->build_passes(radices);
    } else {
        plan->build_bluestein();
    }
    return plan;
}

void Plan::build_passes(const std::vector<unsigned>& radices) {
    const double sign = dir_ == Direction::Forward ? -1.0 : 1.0;
    passes_.reserve(radices.size());
    size_t s = 1;
    for (unsigned r : radices) {
        Pass ps;
        ps.radix = r;
        ps.s = s;
        ps.m = n_ / (s * r);
        if (ps.m > 1) {
            const size_t len = (r - 1) * ps.m;
            ps.twr.resize(len);
            ps.twi.resize(len);
            for (unsigned k = 1; k < r; ++k)
                for (size_t p = 0; p < ps.m; ++p) {
                    Root w = unit_root((uint64_t)p * k * s, n_);
                    ps.twr[(k - 1) * ps.m + p] = w.c;
                    ps.twi[(k - 1) * ps.m + p] = sign * w.s;
                }
            bytes_ += 2 * len * sizeof(double);
        }
        if (r > 5 && (r & 1)) {
            ps.cr.resize(r);
            ps.ci.resize(r);
            for (unsigned t = 0; t < r; ++t) {
                Root w = unit_root(t, r);
                ps.cr[t] = w.c;
                ps.ci[t] = sign * w.s;
            }
        }
        passes_.push_back(std::move(ps));
        s *= r;
    }
    scratch_ = passes_.size() > 1 ? n_ : 0;
}

void Plan::run(double* re, double* im, double* sr, double* si) const {
    if (sub_) run_bluestein(re, im, sr, si);
    else if (col_) run_four_step(re, im, sr, si);
    else run_passes(re, im, sr, si, 1);
}

void Plan::run_passes(double* re, double* im, double* sr, double* si, size_t batch) const {
    // Passes alternate between the buffers; with an odd count the last one runs in place, so the
    // values always end where they started. `batch` interleaved sequences (value j of sequence b at
    // j * batch + b) are transformed together: every stride is multiplied by it.
    const size_t np = passes_.size();
    const size_t pingpong = np - np % 2;
    const double *xr = re, *xi = im;
    double *yr = sr, *yi = si;
    // Passes over a long sequence let a signal stop the transform between them.
    const bool long_passes = n_ * batch >= (size_t{1} << 20);
    for (size_t k = 0; k < pingpong; ++k) {
        if (long_passes && pool::stop_requested()) return;
        run_pass(passes_[k], passes_[k].s * batch, dir_, xr, xi, yr, yi);
        double* nr = const_cast<double*>(xr);
        double* ni = const_cast<double*>(xi);
        xr = yr;
        xi = yi;
        yr = nr;
        yi = ni;
    }
    if (np % 2) run_last_pass_in_place(passes_[np - 1], passes_[np - 1].s * batch, dir_, re, im);
}

std::shared_ptr<const RealPlan> RealPlan::build(size_t n, Direction d) {
    auto plan = std::make_shared<RealPlan>(n);
    const size_t h = n / 2;
    plan->half_ = Plan::build(h, d);
    const double sign = d == Direction::Forward ? -1.0 : 1.0;
    plan->wr_.reset(new double[h]);
    plan->wi_.reset(new double[h]);
    for (size_t k = 0; k < h; ++k) {
        if (k % 65536 == 0 && pool::stop_requested()) break;  // the plan is then kept by no planner
        Root w = unit_root(k, n);
        plan->wr_[k] = w.c;
        plan->wi_[k] = sign * w.s;
    }
    plan->bytes_ = plan->half_->table_bytes() + 2 * h * sizeof(double);
    return plan;
}

void RealPlan::run(double* re, double* im, double* sr, double* si) const {
    const size_t h = n_ / 2;
    half_->run(re, im, sr, si);
    // Z = DFT(x_even + i*x_odd). E_k = (Z_k + conj Z_(h-k))/2 and O_k = (Z_k - conj Z_(h-k))/(2i) are
    // the transforms of the even and odd samples; X_k = E_k + w^k O_k, X_(h-k) = conj(E_k - w^k O_k).
    const double z0r = re[0], z0i = im[0];
    re[0] = z0r + z0i;
    im[0] = 0.0;
    re[h] = z0r - z0i;
    im[h] = 0.0;
    for (size_t k = 1, l = h - 1; k <= l; ++k, --l) {
        const double ar = re[k], ai = im[k], br = re[l], bi = im[l];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double or_ = 0.5 * (ai + bi), oi = -0.5 * (ar - br);
        const double wr = wr_[k], wi = wi_[k];
        const double tr = wr * or_ - wi * oi, ti = wr * oi + wi * or_;
        re[k] = er + tr;
        im[k] = ei + ti;
        re[l] = er - tr;
        im[l] = -(ei - ti);
    }
}

}  // namespace brontel::fft
