#include "random/samplers.h"

#include <array>
#include <cmath>

namespace brontel::random {
namespace {

// Ziggurat tables: x[0] the base strip's width (area / f(r)), x[1] = r, ..., x[256] = 0, and
// f[i] = density at x[i].
struct Ziggurat {
    std::array<double, 257> x, f;
};

Ziggurat make_normal_table() {
    Ziggurat z;
    const double r = 3.6541528853610088, v = 0.00492867323399;
    auto f = [](double t) { return std::exp(-0.5 * t * t); };
    z.x[0] = v / f(r);
    z.x[1] = r;
    for (int i = 1; i < 256; ++i) {
        double y = v / z.x[i] + f(z.x[i]);
        z.x[i + 1] = y >= 1.0 ? 0.0 : std::sqrt(-2.0 * std::log(y));
    }
    z.x[256] = 0.0;
    for (int i = 0; i <= 256; ++i) z.f[i] = f(z.x[i]);
    return z;
}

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

const Ziggurat kNormal = make_normal_table();
const Ziggurat kExp = make_exponential_table();

}  // namespace

double standard_normal_sample(RandomEngine& e) {
    const double r = kNormal.x[1];
    for (;;) {
        uint64_t v = e.next_u64();
        unsigned i = (unsigned)(v & 0xff);
        double u = symmetric_unit_value(v);
        double x = u * kNormal.x[i];
        if (std::fabs(x) < kNormal.x[i + 1]) return x;
        if (i == 0) {
            // The tail beyond r (Marsaglia's method).
            double xx, yy;
            do {
                xx = -std::log(open_unit_value(e.next_u64())) / r;
                yy = -std::log(open_unit_value(e.next_u64()));
            } while (yy + yy < xx * xx);
            return u < 0 ? -(r + xx) : r + xx;
        }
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
    if (shape == 1.0 || std::isinf(shape) || std::isinf(scale)) {
        g.kind = Kind::Exponential;
        double rate = (std::isinf(shape) || std::isinf(scale)) ? 0.0 : 1.0 / scale;
        g.inv_rate = 1.0 / rate;
        return g;
    }
    g.kind = shape < 1.0 ? Kind::Small : Kind::Large;
    double a = shape < 1.0 ? shape + 1.0 : shape;
    g.d = a - 1.0 / 3.0;
    g.c = 1.0 / std::sqrt(9.0 * g.d);
    return g;
}

double GammaSampler::sample(RandomEngine& e) const {
    if (kind == Kind::Exponential) return standard_exponential_sample(e) * inv_rate;
    double u0 = kind == Kind::Small ? open_unit_value(e.next_u64()) : 1.0;
    double g;
    for (;;) {
        double x, v;
        do {
            x = standard_normal_sample(e);
            v = 1.0 + c * x;
        } while (v <= 0.0);
        v = v * v * v;
        double u = open_unit_value(e.next_u64());
        double x2 = x * x;
        if (u < 1.0 - 0.0331 * x2 * x2) {
            g = d * v;
            break;
        }
        if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) {
            g = d * v;
            break;
        }
    }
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
    s.big = a > b ? a : b;
    s.small = a > b ? b : a;
    s.alpha = a + b;
    if (s.small > 1.0) {
        s.bb = true;
        // (alpha - 2) / (2ab - alpha), divided through by ab so that no product overflows.
        double ia = 1.0 / a, ib = 1.0 / b;
        s.beta = std::sqrt((ia + ib - 2.0 * ia * ib) / (2.0 - ia - ib));
        s.gamma = s.small + 1.0 / s.beta;
    } else {
        s.bb = false;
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
            if (s + 2.609438 >= 5.0 * z) break;
            double t = std::log(z);
            if (s > t) break;
            if (r + alpha * std::log(alpha / (b0 + w)) >= t) break;
        }
        double x = std::isinf(w) ? 1.0 : w / (b0 + w);  // the variate for (a0, b0)
        return a0 == a ? x : (std::isinf(w) ? 0.0 : b0 / (b0 + w));
    }
    // Cheng's BC with a0 = max(a, b), b0 = min(a, b).
    const double a0 = big, b0 = small;
    double w;
    for (;;) {
        double u1 = open_unit_value(e.next_u64());
        double u2 = open_unit_value(e.next_u64());
        double z;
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
    if (std::isnan(w)) w = 0.0;
    double big_part = std::isinf(w) ? 1.0 : w / (b0 + w);  // the variate for (a0, b0)
    double small_part = std::isinf(w) ? 0.0 : b0 / (b0 + w);
    return a0 == a ? big_part : small_part;
}

// ---- checks ----

Result<UniformParams> uniform_params(double low, double high) {
    if (!(low < high)) return value_error("low > high (or equal if exclusive) in uniform distribution");
    double scale = high - low;
    if (!std::isfinite(scale)) return value_error("Non-finite range in uniform distribution");
    while (scale * 0.9999999999999998 + low > high) scale = std::nextafter(scale, 0.0);
    return UniformParams{low, scale};
}

Status check_normal(double scale) {
    if (!std::isfinite(scale)) return value_error("variation parameter is non-finite in (log)normal distribution");
    return {};
}

Result<double> exponential_inverse_rate(double scale) {
    double rate = 1.0 / scale;
    if (std::isnan(rate) || std::signbit(rate))
        return value_error("lambda is negative (including -0.0) or NaN in exponential distribution");
    return 1.0 / rate;
}

}  // namespace brontel::random
