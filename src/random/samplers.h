// Samplers drawing from a RandomEngine, their parameter checks, and the integer range draw.
#pragma once

#include <cstdint>

#include "core/errors/error.h"
#include "random/engine.h"

namespace brontel::random {

double standard_normal_sample(RandomEngine& e);       // ziggurat, 256 layers
double standard_exponential_sample(RandomEngine& e);  // ziggurat, 256 layers

struct GammaSampler {
    enum class Kind : unsigned char { Exponential, Small, Large } kind;
    double shape, scale, inv_rate;  // inv_rate: the Exponential variant's multiplier
    double d, c;                    // Marsaglia-Tsang constants of the Large draw (shape, or shape + 1)
    static Result<GammaSampler> make(double shape, double scale);
    double sample(RandomEngine& e) const;
};

struct BetaSampler {
    double a, b;
    bool bb;  // Cheng's BB (min(a, b) > 1), else BC
    double alpha, beta, gamma, k1, k2, big, small;
    static Result<BetaSampler> make(double a, double b);
    double sample(RandomEngine& e) const;
};

// Uniform: low and the shrunk scale.
struct UniformParams {
    double low, scale;
};
Result<UniformParams> uniform_params(double low, double high);
Status check_normal(double scale);
// Inverse rate of the exponential with this scale.
Result<double> exponential_inverse_rate(double scale);

// lane_int_run(words, m, range, threshold, low, near, out): m draws of a range (not 0) stored as
// doubles as if none were rejected, in vector lanes; true when none was. `near`: every value lies
// within +-2^51. Gives the bits of the scalar rule.
using LaneIntRun = bool (*)(const uint32_t* words, int64_t m, uint64_t range, uint64_t threshold, int64_t low,
                            bool near, double* out);
// The loop at the level in force, picked once per fill for every run of it.
LaneIntRun lane_int_run_at_level();

// One signed value in [low, low + range) by widening multiplication with rejection; range 0 means
// all 2^64 values.
struct IntRange {
    int64_t low;
    uint64_t range, threshold;
    bool near;  // every value within +-2^51
    IntRange(int64_t lo, uint64_t r)
        : low(lo), range(r), threshold(r ? (0 - r) % r : 0),
          near(r != 0 && r < (uint64_t{1} << 52) && lo > -(int64_t{1} << 51) &&
               lo < (int64_t{1} << 51) - (int64_t)r) {}
    int64_t draw(RandomEngine& e) const {
        if (range == 0) return (int64_t)((uint64_t)low + e.next_u64());
        for (;;) {
            unsigned __int128 p = (unsigned __int128)e.next_u64() * range;
            if ((uint64_t)p >= threshold) return (int64_t)((uint64_t)low + (uint64_t)(p >> 64));
        }
    }
    // n draws stored as doubles, read run by run from the engine's buffer. A run is first taken
    // whole as if nothing were rejected (no value waits on the previous one's test); when one of
    // its values was rejected, the run is read again one value at a time.
    void fill(RandomEngine& e, double* out, int64_t n) const {
        const LaneIntRun lane_int_run = lane_int_run_at_level();
        for (int64_t k = 0; k < n;) {
            const RandomEngine::Run r = e.run();
            if (r.count == 0 || range == 0) {
                out[k++] = (double)draw(e);
                continue;
            }
            const int64_t m = r.count < n - k ? r.count : n - k;
            double* o = out + k;
            const bool all = lane_int_run(r.words, m, range, threshold, low, near, o);
            if (all) {
                e.advance(m);
                k += m;
                continue;
            }
            int64_t j = 0;
            for (; j < r.count && k < n; ++j) {
                const unsigned __int128 p = (unsigned __int128)pair_value(r.words, j) * range;
                if ((uint64_t)p >= threshold) out[k++] = (double)(int64_t)((uint64_t)low + (uint64_t)(p >> 64));
            }
            e.advance(j);
        }
    }
};

}  // namespace brontel::random

namespace brontel::random {

// Poisson counts as doubles (lam up to 1.844e19): Knuth's multiplication below 12, Ahrens and
// Dieter's PD from 12.
struct PoissonSampler {
    double lam;
    bool knuth;
    double t;                                           // Knuth: exp(-lam)
    double s, d, big_l, omega, c0, c1, c2, c3, c;       // PD
    static Result<PoissonSampler> make(double lam);
    double sample(RandomEngine& e) const;
};

// Binomial counts as doubles (n up to 2^64 - 1): BINV (or Knuth's Poisson when 1 - p' rounds to 1)
// for n p' < 10, BTPE above; p' = min(p, 1 - p), the count turned round when p > 0.5.
struct BinomialSampler {
    enum class Kind : unsigned char { Zero, All, Knuth, Binv, Btpe } kind;
    uint64_t n;
    double nd, p, r, q, flip;
    PoissonSampler knuth;
    double s, a, r0, bound;                                              // BINV
    double fm, m, p1, xm, xl, xr, c, laml, lamr, p2, p3, p4, nrq;       // BTPE
    static Result<BinomialSampler> make(uint64_t n, double p);
    double sample(RandomEngine& e) const;
};

}  // namespace brontel::random
