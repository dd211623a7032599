/*
 * Turns 64-bit engine draws into variates for the random module's distributions. The normal and
 * exponential samplers use ziggurat tables built once at static initialization. The gamma, beta,
 * Poisson and binomial samplers are objects whose make validates the parameters, returns
 * value_error on bad input and precomputes the constants that sample then only reads. A sample
 * call advances only the engine passed in, drawing as many values as its rejection loop needs;
 * gamma and the large-mean Poisson path build on the normal and exponential samplers, and binomial
 * keeps an inline Poisson sampler for tiny probabilities. Argument checks for uniform, normal and
 * exponential, and a lane kernel for bounded integers, finish the file.
 */
#include "random/samplers.h"

#include <array>
#include <cmath>

#include "core/numerics/vector_level.h"

namespace brontel::random {
namespace {

// Ziggurat tables: x[0] the base strip's width (area / f(r)), x[1] = r, ..., x[256] = 0, and
// f[i] = density at x[i].
struct Ziggurat {
    // Both arrays hold 257 entries so that the samplers can read x[i + 1] and f[i + 1] for every
    // strip index i from 0 to 255.
    std::array<double, 257> x, f;
};

// Each strip above the base has area v: given x[i], the next edge solves x[i] * (f(x[i + 1]) -
// f(x[i])) = v, so f(x[i + 1]) = v / x[i] + f(x[i]), and the unnormalized density exp(-t^2 / 2) is
// inverted to get x[i + 1].
Ziggurat make_normal_table() {
    Ziggurat z;
    const double r = 3.6541528853610088, v = 0.00492867323399;
    auto f = [](double t) { return std::exp(-0.5 * t * t); };
    z.x[0] = v / f(r);
    z.x[1] = r;
    for (int i = 1; i < 256; ++i) {
        double y = v / z.x[i] + f(z.x[i]);
        // Once y reaches 1 the edge is set to 0 instead of taking the square root of a negative
        // log.
        z.x[i + 1] = y >= 1.0 ? 0.0 : std::sqrt(-2.0 * std::log(y));
    }
    // The top edge is forced to 0 whatever rounding left there, so f[256] is exactly exp(0) = 1.
    z.x[256] = 0.0;
    for (int i = 0; i <= 256; ++i) z.f[i] = f(z.x[i]);
    return z;
}

// Same construction for the density exp(-t), whose inverse is -log(y).
Ziggurat make_exponential_table() {
    Ziggurat z;
    const double r = 7.69711747013104972, v = 0.0039496598225815571993;
    auto f = [](double t) { return std::exp(-t); };
    z.x[0] = v / f(r);
    z.x[1] = r;
    for (int i = 1; i < 256; ++i) {
        double y = v / z.x[i] + f(z.x[i]);
        z.x[i + 1] = y >= 1.0 ? 0.0 : -std::log(y);
    }
    z.x[256] = 0.0;
    for (int i = 0; i <= 256; ++i) z.f[i] = f(z.x[i]);
    return z;
}

// Built during static initialization and never written afterwards; the ziggurat samplers below
// only read them.
const Ziggurat kNormal = make_normal_table();
const Ziggurat kExp = make_exponential_table();

}  // namespace

double standard_normal_sample(RandomEngine& e) {
    const double r = kNormal.x[1];
    for (;;) {
        uint64_t v = e.next_u64();
        // The low 8 bits of v pick one of 256 strips, and the same v also supplies the signed
        // uniform u.
        unsigned i = (unsigned)(v & 0xff);
        double u = symmetric_unit_value(v);
        double x = u * kNormal.x[i];
        // Fast path: an |x| below the next strip's edge lies in the rectangle wholly under the
        // curve, so no density is computed.
        if (std::fabs(x) < kNormal.x[i + 1]) return x;
        // Strip 0 is the base strip; the part of it beyond r is the tail, sampled on its own.
        if (i == 0) {
            // The tail beyond r (Marsaglia's method).
            double xx, yy;
            do {
                xx = -std::log(open_unit_value(e.next_u64())) / r;
                yy = -std::log(open_unit_value(e.next_u64()));
            } while (yy + yy < xx * xx);
            // The tail value takes its sign from u, so both tails are reached.
            return u < 0 ? -(r + xx) : r + xx;
        }
        // Wedge test: y is uniform between the strip's lower and upper densities and x is kept
        // only if y falls under the curve; otherwise the whole draw starts again with a new v.
        double y = kNormal.f[i + 1] + unit_value(e.next_u64()) * (kNormal.f[i] - kNormal.f[i + 1]);
        if (y < std::exp(-0.5 * x * x)) return x;
    }
}

double standard_exponential_sample(RandomEngine& e) {
    const double r = kExp.x[1];
    for (;;) {
        uint64_t v = e.next_u64();
        unsigned i = (unsigned)(v & 0xff);
        double x = unit_value(v) * kExp.x[i];
        if (x < kExp.x[i + 1]) return x;
        // The exponential tail beyond r is r plus a fresh standard exponential draw, since the
        // exponential distribution is memoryless.
        if (i == 0) return r - std::log(open_unit_value(e.next_u64()));
        double y = kExp.f[i + 1] + unit_value(e.next_u64()) * (kExp.f[i] - kExp.f[i + 1]);
        if (y < std::exp(-x)) return x;
    }
}

// ---- gamma ----

Result<GammaSampler> GammaSampler::make(double shape, double scale) {
    if (!(shape > 0)) return value_error("shape is not positive in gamma distribution");
    if (!(scale > 0)) return value_error("scale is not positive in gamma distribution");
    GammaSampler g{};
    g.shape = shape;
    g.scale = scale;
    // Shape 1 is the plain exponential case: shape 1, scale 2 gives rate 0.5 and inv_rate 2, so
    // sample returns twice a standard exponential draw.
    if (shape == 1.0 || std::isinf(shape) || std::isinf(scale)) {
        g.kind = Kind::Exponential;
        double rate = (std::isinf(shape) || std::isinf(scale)) ? 0.0 : 1.0 / scale;
        g.inv_rate = 1.0 / rate;
        return g;
    }
    // A shape below 1 is drawn as Gamma(shape + 1) and scaled down in sample, so d and c are
    // always computed from a value of at least 1. Shape 0.5 gives a = 1.5, d ≈ 1.1667, c = 1 /
    // sqrt(10.5) ≈ 0.3086.
    g.kind = shape < 1.0 ? Kind::Small : Kind::Large;
    double a = shape < 1.0 ? shape + 1.0 : shape;
    g.d = a - 1.0 / 3.0;
    g.c = 1.0 / std::sqrt(9.0 * g.d);
    return g;
}

double GammaSampler::sample(RandomEngine& e) const {
    if (kind == Kind::Exponential) return standard_exponential_sample(e) * inv_rate;
    // u0 is drawn once before the loop and only for Kind::Small; the Large path takes no extra
    // value from the engine.
    double u0 = kind == Kind::Small ? open_unit_value(e.next_u64()) : 1.0;
    double g;
    for (;;) {
        double x, v;
        // v is cubed below and must be positive, so normals with 1 + c * x at or below 0 are
        // redrawn.
        do {
            x = standard_normal_sample(e);
            v = 1.0 + c * x;
        } while (v <= 0.0);
        v = v * v * v;
        double u = open_unit_value(e.next_u64());
        double x2 = x * x;
        // A cheap polynomial squeeze comes first; the log test is only reached when it fails, and
        // failing both starts over with a new normal.
        if (u < 1.0 - 0.0331 * x2 * x2) {
            g = d * v;
            break;
        }
        if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) {
            g = d * v;
            break;
        }
    }
    // Gamma(shape) is Gamma(shape + 1) times u0^(1 / shape), using the u0 drawn before the loop.
    if (kind == Kind::Small) g *= std::pow(u0, 1.0 / shape);
    return g * scale;
}

// ---- beta ----

Result<BetaSampler> BetaSampler::make(double a, double b) {
    if (!(a > 0)) return value_error("alpha is not positive in beta distribution");
    if (!(b > 0)) return value_error("beta is not positive in beta distribution");
    BetaSampler s{};
    s.a = a;
    s.b = b;
    // big and small hold the larger and smaller parameter; equal parameters put the same value in
    // both.
    s.big = a > b ? a : b;
    s.small = a > b ? b : a;
    s.alpha = a + b;
    // A minimum above 1 selects BB, otherwise BC, recorded in bb for sample. Example a = 2, b = 3:
    // ia = 0.5, ib = 1/3, beta = sqrt(0.5 / 1.1667) ≈ 0.6547, gamma ≈ 2 + 1.5275 = 3.5275.
    if (s.small > 1.0) {
        s.bb = true;
        // (alpha - 2) / (2ab - alpha), divided through by ab so that no product overflows.
        double ia = 1.0 / a, ib = 1.0 / b;
        s.beta = std::sqrt((ia + ib - 2.0 * ia * ib) / (2.0 - ia - ib));
        s.gamma = s.small + 1.0 / s.beta;
    } else {
        s.bb = false;
        // beta = 1 / min(a, b) overflows to infinity for a tiny minimum; sample tests for that
        // before using k1 and k2.
        s.beta = 1.0 / s.small;
        double delta = 1.0 + s.big - s.small;
        s.k1 = delta * (0.0138889 + 0.0416667 * s.small) / (s.big * s.beta - 0.777778);
        s.k2 = 0.25 + (0.5 + 0.25 / delta) * s.small;
    }
    return s;
}

double BetaSampler::sample(RandomEngine& e) const {
    const double ln4 = 1.3862943611198906;
    if (bb) {
        if (std::isinf(alpha)) {
            // Both parameters near the top of the range: the variate is its mean to within
            // far less than one part in 2^52.
            (void)e.next_u64();
            (void)e.next_u64();
            return 1.0 / (1.0 + b / a);
        }
        // Cheng's BB with a0 = min(a, b).
        const double a0 = small, b0 = big;
        double w;
        for (;;) {
            double u1 = open_unit_value(e.next_u64());
            double u2 = open_unit_value(e.next_u64());
            double v = beta * std::log(u1 / (1.0 - u1));
            w = a0 * std::exp(v);
            double z = u1 * u1 * u2;
            double r = gamma * v - ln4;
            double s = a0 + r - w;
            // Three acceptance tests in order of cost: a linear squeeze, then against log z, then
            // the full bound; failing all three draws two fresh uniforms.
            if (s + 2.609438 >= 5.0 * z) break;
            double t = std::log(z);
            if (s > t) break;
            if (r + alpha * std::log(alpha / (b0 + w)) >= t) break;
        }
        double x = std::isinf(w) ? 1.0 : w / (b0 + w);  // the variate for (a0, b0)
        // When a is the larger parameter the roles were swapped and b0 / (b0 + w) is 1 - x; when a
        // equals b, a0 == a holds and x is returned.
        return a0 == a ? x : (std::isinf(w) ? 0.0 : b0 / (b0 + w));
    }
    // Cheng's BC with a0 = max(a, b), b0 = min(a, b).
    const double a0 = big, b0 = small;
    if (std::isinf(beta)) {
        // 1 / min(a, b) overflows: the variate is 0 or 1 to within the smallest double, 1 with
        // probability a / (a + b). BC's constants degenerate here (k1 = 0 refuses every u1 < 1/2),
        // which would give 1 always.
        double u1 = open_unit_value(e.next_u64());
        (void)e.next_u64();
        return u1 < a / (a + b) ? 1.0 : 0.0;
    }
    double w;
    for (;;) {
        double u1 = open_unit_value(e.next_u64());
        double u2 = open_unit_value(e.next_u64());
        double z;
        // u1 below 1/2 and at or above 1/2 use different squeezes against k1 and k2; each continue
        // discards both uniforms.
        if (u1 < 0.5) {
            double y = u1 * u2;
            z = u1 * y;
            if (0.25 * u2 + z - y >= k1) continue;
        } else {
            z = u1 * u1 * u2;
            if (z <= 0.25) {
                w = a0 * std::exp(beta * std::log(u1 / (1.0 - u1)));
                break;
            }
            if (z >= k2) continue;
        }
        double v = beta * std::log(u1 / (1.0 - u1));
        w = a0 * std::exp(v);
        if (alpha * (std::log(alpha / (b0 + w)) + v) - ln4 >= std::log(z)) break;
    }
    // A NaN w is mapped to 0, which makes big_part 0 and small_part 1.
    if (std::isnan(w)) w = 0.0;
    double big_part = std::isinf(w) ? 1.0 : w / (b0 + w);  // the variate for (a0, b0)
    double small_part = std::isinf(w) ? 0.0 : b0 / (b0 + w);
    return a0 == a ? big_part : small_part;
}

// ---- checks ----

Result<UniformParams> uniform_params(double low, double high) {
    // The negated comparison also rejects a NaN low or high.
    if (!(low < high)) return value_error("low > high (or equal if exclusive) in uniform distribution");
    double scale = high - low;
    if (!std::isfinite(scale)) return value_error("Non-finite range in uniform distribution");
    while (scale * 0.9999999999999998 + low > high) scale = std::nextafter(scale, 0.0);
    // Before this return, scale has been lowered one ulp at a time until scale *
    // 0.9999999999999998 + low no longer rounds above high; low 0, high 1 needs no step.
    return UniformParams{low, scale};
}

Status check_normal(double scale) {
    // Only the finiteness of scale is checked; loc passes through unchecked.
    if (!std::isfinite(scale)) return value_error("variation parameter is non-finite in (log)normal distribution");
    return {};
}

Result<double> exponential_inverse_rate(double scale) {
    // The test runs on the rate 1 / scale: scale -0.0 gives rate -infinity and is refused by
    // signbit, scale +0.0 gives rate +infinity and returns 0, and scale 2 gives rate 0.5 and
    // returns 2.
    double rate = 1.0 / scale;
    if (std::isnan(rate) || std::signbit(rate))
        return value_error("lambda is negative (including -0.0) or NaN in exponential distribution");
    return 1.0 / rate;
}

}  // namespace brontel::random

namespace brontel::random {

// ---- Poisson ----

Result<PoissonSampler> PoissonSampler::make(double lam) {
    // The checks run in order, so an infinite or NaN lambda gets the first message rather than the
    // second.
    if (!std::isfinite(lam)) return value_error("lambda is infinite or nan in Poisson distribution");
    if (!(lam > 0)) return value_error("lambda is not positive in Poisson distribution");
    if (!(lam <= 1.844e19)) return value_error("lambda is too large in Poisson distribution, see Poisson::MAX_LAMBDA");
    PoissonSampler ps{};
    ps.lam = lam;
    // Below 12 the product-of-uniforms method needs only t = exp(-lam); lam 1 gives t ≈ 0.3679.
    ps.knuth = lam < 12.0;
    if (ps.knuth) {
        ps.t = std::exp(-lam);
        return ps;
    }
    ps.s = std::sqrt(lam);
    ps.d = 6.0 * lam * lam;
    // A normal-approximation count at or above big_l is accepted at once in sample (step I).
    ps.big_l = std::floor(lam - 1.1484);
    ps.omega = 0.3989422804014327 / ps.s;
    double b1 = 0.041666666666666664 / lam;
    double b2 = 0.3 * b1 * b1;
    ps.c3 = 0.1428571 * b1 * b2;
    ps.c2 = b2 - 15.0 * ps.c3;
    ps.c1 = b1 - 6.0 * b2 + 45.0 * ps.c3;
    ps.c0 = 1.0 - b1 + 3.0 * b2 - 15.0 * ps.c3;
    ps.c = 0.1069 / lam;
    return ps;
}

double PoissonSampler::sample(RandomEngine& e) const {
    if (knuth) {
        double q = unit53_value(e.next_u64());
        double k = 0;
        // Uniforms are multiplied until the product falls to t or below, and the number of extra
        // factors is the count: lam 1, q = 0.5, then 0.5 * 0.6 = 0.3 ≤ 0.3679 returns 1.
        while (q > t) {
            q *= unit53_value(e.next_u64());
            k += 1;
        }
        return k;
    }
    // Exact factorials of 0 to 9, used by step F for counts below 10.
    static const double kFact[10] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880};
    const double mu = lam;
    // Step F: px, py, fx, fy for the count k.
    auto step_f = [&](double k, double difmuk, double& px, double& py, double& fx, double& fy) {
        if (k < 10) {
            px = -mu;
            // For k below 10, py * exp(px) equals mu^k e^-mu / k!, the Poisson probability itself.
            py = std::pow(mu, k) / kFact[(int)k];
        } else {
            // From 10 on, a series in v = difmuk / k with the correction del replaces the
            // factorial.
            double del = 0.083333333333 / k;
            del -= 4.8 * del * del * del;
            double v = difmuk / k;
            if (std::fabs(v) <= 0.25) {
                px = k * v * v *
                         (((((((0.1250060 * v - 0.1384794) * v + 0.1421878) * v - 0.1661269) * v + 0.2000118) * v -
                            0.2500068) * v + 0.3333333) * v - 0.5) -
                     del;
            } else {
                px = k * std::log(1.0 + v) - difmuk - del;
            }
            py = 0.3989422804014327 / std::sqrt(k);
        }
        double x = (0.5 - difmuk) / s;
        double xx = x * x;
        fx = -0.5 * xx;
        fy = omega * (((c3 * xx + c2) * xx + c1) * xx + c0);
    };
    // Step N: a normal deviate.
    double g = mu + s * standard_normal_sample(e);
    // A negative normal draw gives no count and goes straight to step E.
    if (g >= 0) {
        double k = std::floor(g);
        if (k >= big_l) return k;  // step I
        double u = unit53_value(e.next_u64());
        double difmuk = mu - k;
        if (d * u >= difmuk * difmuk * difmuk) return k;  // step S
        double px, py, fx, fy;
        step_f(k, difmuk, px, py, fx, fy);
        if (fy - u * fy <= py * std::exp(px - fx)) return k;  // step Q
    }
    // Step E: double exponential deviates until one is accepted (step H).
    for (;;) {
        double ex = standard_exponential_sample(e);
        double u = 2.0 * unit53_value(e.next_u64()) - 1.0;
        // The sign of u puts the exponential draw on either side of 1.8, and t at or below -0.6744
        // is refused before any count is formed.
        double t = 1.8 + (u >= 0 ? ex : -ex);
        if (t <= -0.6744) continue;
        double k = std::floor(mu + s * t);
        double difmuk = mu - k;
        double px, py, fx, fy;
        step_f(k, difmuk, px, py, fx, fy);
        // The difference of the Poisson term and the normal-approximation term, both scaled by
        // exp(ex), bounds c * |u|; failing it draws a new exponential and u.
        if (c * std::fabs(u) <= py * std::exp(px + ex) - fy * std::exp(fx + ex)) return k;
    }
}

// ---- binomial ----

Result<BinomialSampler> BinomialSampler::make(uint64_t n, double p) {
    // The negated comparison also rejects a NaN p.
    if (!(p >= 0)) return value_error("p < 0 or is NaN in binomial distribution");
    if (p > 1) return value_error("p > 1 in binomial distribution");
    BinomialSampler b{};
    b.n = n;
    b.nd = (double)n;
    b.p = p;
    // These two kinds return 0 or n in sample without drawing from the engine.
    if (p == 0 || n == 0) {
        b.kind = Kind::Zero;
        return b;
    }
    if (p == 1) {
        b.kind = Kind::All;
        return b;
    }
    // Work with r = min(p, 1 - p) and flip at the end. n = 10, p = 0.7: r = 0.3, q = 0.7, np = 3,
    // so Binv with s ≈ 0.4286, a ≈ 4.714, r0 = 0.7^10 ≈ 0.0282, bound = min(10, 3 + 10 sqrt(3.1))
    // = 10, and sample returns 10 - y.
    b.r = p < 1.0 - p ? p : 1.0 - p;
    b.q = 1.0 - b.r;
    const double np = b.nd * b.r;
    if (np < 10.0) {
        // When 1 - r rounds to 1, the count comes from the inline Poisson sampler with mean np,
        // clipped to n in sample.
        if (b.q == 1.0) {
            b.kind = Kind::Knuth;
            b.knuth.lam = np;
            b.knuth.knuth = true;
            b.knuth.t = std::exp(-np);
            return b;
        }
        b.kind = Kind::Binv;
        b.s = b.r / b.q;
        b.a = (b.nd + 1.0) * b.s;
        b.r0 = std::exp(b.nd * std::log1p(-b.r));
        b.bound = std::min(b.nd, np + 10.0 * std::sqrt(np * b.q + 1.0));
        return b;
    }
    b.kind = Kind::Btpe;
    const double r = b.r, q = b.q;
    b.fm = b.nd * r + r;
    // m is the mode floor((n + 1) r). n = 100, p = 0.3: fm = 30.3, m = 30, p1 = 6.5, xl = 24, xr =
    // 37, c ≈ 0.5865.
    b.m = std::floor(b.fm);
    b.p1 = std::floor(2.195 * std::sqrt(b.nd * r * q) - 4.6 * q) + 0.5;
    b.xm = b.m + 0.5;
    b.xl = b.xm - b.p1;
    b.xr = b.xm + b.p1;
    b.c = 0.134 + 20.5 / (15.3 + b.m);
    double a = (b.fm - b.xl) / (b.fm - b.xl * r);
    b.laml = a * (1.0 + a / 2.0);
    a = (b.xr - b.fm) / (b.xr * q);
    b.lamr = a * (1.0 + a / 2.0);
    // p1 to p4 are cumulative areas of the triangle, the parallelogram and the left and right
    // exponential tails; sample scales one uniform by p4 to choose among them.
    b.p2 = b.p1 * (1.0 + 2.0 * b.c);
    b.p3 = b.p2 + b.c / b.laml;
    b.p4 = b.p3 + b.c / b.lamr;
    b.nrq = b.nd * r * q;
    return b;
}

namespace {
// Correction series in 1 / v for Stirling's approximation, used in Btpe's final bound.
inline double stirling_tail(double v) {
    double v2 = v * v;
    return (13680.0 - (462.0 - (132.0 - (99.0 - 140.0 / v2) / v2) / v2) / v2) / v / 166320.0;
}
}  // namespace

double BinomialSampler::sample(RandomEngine& e) const {
    double y = 0;
    switch (kind) {
        case Kind::Zero:
            return 0.0;
        case Kind::All:
            return nd;
        case Kind::Knuth:
            y = std::min(knuth.sample(e), nd);
            break;
        case Kind::Binv: {
            for (;;) {
                double u = unit53_value(e.next_u64());
                double x = 0, f = r0;
                bool restart = false;
                // Inversion: u loses each probability in turn until it fits, and f steps from P(x
                // - 1) to P(x) by the factor a / x - s.
                while (u > f) {
                    u -= f;
                    x += 1;
                    // A walk past bound is abandoned and a fresh u is drawn.
                    if (x > bound) {
                        restart = true;
                        break;
                    }
                    f *= a / x - s;
                }
                if (!restart) {
                    y = x;
                    break;
                }
            }
            break;
        }
        case Kind::Btpe: {
            for (;;) {
                double u = unit53_value(e.next_u64()) * p4;
                double v = unit53_value(e.next_u64());
                // Triangle region: accepted at once, with no further test.
                if (u <= p1) {
                    y = std::floor(xm - p1 * v + u);
                    break;
                }
                if (u <= p2) {
                    double x = xl + (u - p1) / c;
                    v = v * c + 1.0 - std::fabs(m - x + 0.5) / p1;
                    // Parallelogram: v is re-derived, and a value outside (0, 1] redraws.
                    if (v > 1.0 || v <= 0.0) continue;
                    y = std::floor(x);
                } else if (u <= p3) {
                    y = std::floor(xl + std::log(v) / laml);
                    // A left-tail count below 0, like a right-tail count above n, is outside the
                    // support and redraws.
                    if (y < 0) continue;
                    v = v * (u - p2) * laml;
                } else {
                    y = std::floor(xr - std::log(v) / lamr);
                    if (y > nd) continue;
                    v = v * (u - p3) * lamr;
                }
                double k = std::fabs(y - m);
                // When y is within 20 of m, or so far out that k reaches nrq / 2 - 1, f(y) / f(m)
                // is multiplied out step by step; otherwise the squeeze on log v below decides.
                if (!(k > 20 && k < nrq / 2.0 - 1.0)) {
                    // Explicit evaluation of f(y) / f(m), one factor per step (counted as an integer:
                    // near 2^64 adding 1 to a double does not move it).
                    double ss = r / q, aa = ss * (nd + 1.0), f = 1.0;
                    const uint64_t steps = (uint64_t)k;
                    if (m < y) {
                        for (uint64_t j = 1; j <= steps; ++j) f *= aa / (m + (double)j) - ss;
                    } else if (m > y) {
                        for (uint64_t j = 1; j <= steps; ++j) f /= aa / (y + (double)j) - ss;
                    }
                    if (v > f) continue;
                    break;
                }
                // log v below t - rho accepts and above t + rho rejects without reaching the
                // Stirling bound.
                double rho = (k / nrq) * ((k * (k / 3.0 + 0.625) + 0.1666666666666) / nrq + 0.5);
                double t = -k * k / (2.0 * nrq);
                double A = std::log(v);
                if (A < t - rho) break;
                if (A > t + rho) continue;
                double x1 = y + 1.0, f1 = m + 1.0, z = nd + 1.0 - m, w = nd - y + 1.0;
                double bound_v = xm * std::log(f1 / x1) + (nd - m + 0.5) * std::log(z / w) +
                                 (y - m) * std::log(w * r / (x1 * q)) + stirling_tail(f1) + stirling_tail(z) +
                                 stirling_tail(x1) + stirling_tail(w);
                if (A > bound_v) continue;
                break;
            }
            break;
        }
    }
    // When p > 1/2 make worked with 1 - p, so y counts the other outcome and n - y is returned.
    return p > 0.5 ? nd - y : y;
}

// The widening product x * range from 32-bit halves (x = xh 2^32 + xl, range = rh 2^32 + rl), each
// partial product exact in 64 bits; for a range below 2^32 (rh = 0) two of them vanish. A value v
// within +-2^51 converts exactly as the double with the bit pattern of 1.5 * 2^52 plus v, minus
// 1.5 * 2^52 (0 gives +0.0, as the conversion does); other values take the conversion itself.
namespace {

// Writes m bounded values: each x times range splits into hi, the offset above low, and lo, and an
// lo below threshold marks a draw to redo. The flag is OR-ed over the whole run instead of
// branching, so every lane is written and the caller learns only whether all were kept.
template <bool Wide, bool Near>
inline bool lane_int_run(const uint32_t* words, int64_t m, uint64_t range, uint64_t threshold, int64_t low,
                         double* out) {
    const uint64_t rl = range & 0xffffffffull, rh = range >> 32;
    const uint64_t shift = 0x4338000000000000ull + (uint64_t)low;
    uint64_t rejected = 0;
    for (int64_t j = 0; j < m; ++j) {
        const uint64_t x = pair_value(words, j);
        const uint64_t xl = x & 0xffffffffull, xh = x >> 32;
        uint64_t hi, lo;
        if constexpr (Wide) {
            // t adds three values each below 2^32, so it cannot overflow, and its carry moves into
            // hi.
            const uint64_t ll = xl * rl, hl = xh * rl, lh = xl * rh, hh = xh * rh;
            const uint64_t t = (ll >> 32) + (hl & 0xffffffffull) + (lh & 0xffffffffull);
            hi = hh + (hl >> 32) + (lh >> 32) + (t >> 32);
            lo = (t << 32) | (ll & 0xffffffffull);
        } else {
            // With rh = 0 the product is b * 2^32 + a, and b plus the top half of a stays below
            // 2^64.
            const uint64_t a = xl * rl, b = xh * rl;
            hi = (b + (a >> 32)) >> 32;
            lo = (b << 32) + a;
        }
        rejected |= (uint64_t)(lo < threshold);
        if constexpr (Near) out[j] = std::bit_cast<double>(shift + hi) - 6755399441055744.0;
        else out[j] = (double)(int64_t)((uint64_t)low + hi);
    }
    return rejected == 0;
}

}  // namespace

// Picks one of the four instantiations at run time: near selects the bit-pattern conversion and
// any range bits above 32 select the four-product multiply.
[[gnu::always_inline]] inline bool lane_int_run_body(const uint32_t* words, int64_t m, uint64_t range,
                                                     uint64_t threshold, int64_t low, bool near, double* out) {
    if (near) {
        if (range >> 32) return lane_int_run<true, true>(words, m, range, threshold, low, out);
        return lane_int_run<false, true>(words, m, range, threshold, low, out);
    }
    if (range >> 32) return lane_int_run<true, false>(words, m, range, threshold, low, out);
    return lane_int_run<false, false>(words, m, range, threshold, low, out);
}
// Returns the LaneIntRun that pick_body gives for lane_int_run_body.
LaneIntRun lane_int_run_at_level() { return pick_body<&lane_int_run_body>(); }

}  // namespace brontel::random
