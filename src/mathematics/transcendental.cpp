// The probe that decides, once per function, whether its vector kernel gives the C library's bits
// here: the kernels follow the steps of one library (GNU C library 2.36, its variant for
// processors with fused multiply-adds), and another version, another C library or its variant
// without them may round some inputs otherwise. The probe set holds inputs on each of the
// library's roads and on both sides of each edge between them; a kernel that differs from the
// library on any of them is not used, and the map keeps the library's call.
#include "mathematics/transcendental.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/numerics/vector_level.h"
#include "mathematics/unary_rules.h"

namespace brontel::math {

namespace {

struct Splitmix {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

void add_edge(std::vector<double>& p, double v) {
    for (double s : {v, -v}) {
        p.push_back(s);
        p.push_back(std::nextafter(s, 0.0));
        p.push_back(std::nextafter(s, INFINITY * s));
    }
}

// asin's and acos's roads: both sides of each edge (2^-55, 2^-26, 0.125, 0.25, 0.5, 0.75, 0.921875, 0.953125, 0.96875,
// 1), every interval of its table (the edges between them) with points inside, and 1 - 2^-k.
template <class Uniform>
void asin_probe(std::vector<double>& p, Uniform& uniform) {
    for (double e : {0x1p-55, 0x1p-26, 0.125, 0.25, 0.5, 0.75, 0.921875, 0.953125, 0.96875, 1.0, 0x1p-1022})
        add_edge(p, e);
    for (uint64_t k = 0x3FC00000; k < 0x3FF00000; k += 0x2000) {
        const double lo = std::bit_cast<double>(k << 32);
        add_edge(p, lo);
        for (int i = 0; i < 4; ++i) p.push_back((i % 2 ? -1 : 1) * lo * (1.0 + uniform(0.0, 0x1p-7)));
    }
    for (int e = 1; e <= 53; ++e) add_edge(p, 1.0 - std::ldexp(1.0, -e));
    for (int i = 0; i < 4096; ++i) p.push_back(uniform(-1.0, 1.0));
    for (int i = 0; i < 2048; ++i) p.push_back(uniform(0.96875, 1.0) * (i % 2 ? -1 : 1));
    for (int i = 0; i < 2048; ++i) p.push_back(uniform(-1.0, 1.0) * std::ldexp(1.0, -int(i % 40)));
    for (int i = 0; i < 256; ++i) p.push_back(uniform(-4.0, 4.0));
}

std::vector<double> probe_set(Transcendental f) {
    std::vector<double> p = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, 1.0, -1.0, 2.0, 0.5,
                             std::bit_cast<double>(0x7FF4000000000001ull), std::bit_cast<double>(0xFFF8000000000123ull),
                             0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp1023, 0x1p-1030};
    Splitmix r{uint64_t(f) * 0x2545F4914F6CDD1Dull + 11};
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(r.next() >> 11) * 0x1p-53; };
    if (f == Transcendental::tan) {
        // tan's edges by |x| (g1 .. g5) and by the reduced argument (g2 and pi/4 about each
        // multiple of pi/2, both parities of the multiple), the edges of the table's rows, and
        // ordinary arguments on each road.
        for (double e : {0x1.b096cp-27, 0x1.f212dp-5, 0x1.92f1ap-1, 25.0, 1e8, 0x1p-1022, 0x1.921fb54442d18p0})
            add_edge(p, e);
        for (int k = 1; k < 64; ++k) {
            const double m = k * 0x1.921fb54442d18p0;
            for (double d : {0.0, 0x1p-30, 0x1.f212dp-5, -0x1.f212dp-5, 0x1.921fb54442d18p-1, -0x1.921fb54442d18p-1})
                add_edge(p, m + d);
        }
        for (int i = 0; i <= 186; ++i) add_edge(p, (i + 15.5) / 256.0);
        for (int i = 0; i < 2048; ++i) p.push_back(uniform(-25.0, 25.0));
        for (int i = 0; i < 1024; ++i) p.push_back(uniform(-1.0, 1.0) * std::ldexp(1.0, -int(r.next() % 40)));
        for (int i = 0; i < 1024; ++i) p.push_back(std::ldexp(uniform(0.5, 1.0), int(r.next() % 30)) * (r.next() % 2 ? 1 : -1));
        for (int i = 0; i < 1024; ++i) p.push_back(std::bit_cast<double>(r.next()));
        return p;
    }
    if (f == Transcendental::exp || f == Transcendental::expm1 || f == Transcendental::tanh ||
        f == Transcendental::sinh || f == Transcendental::cosh) {
        for (double e : {0x1p-54, 0x1p9, 0x1p10, 708.0, 709.78, 745.0, 745.13, 0.5, 1.0, 0x1.62e42fefa39efp-2,
                         0x1.0a2b23f3bab73p+0, 38.81, 0.25, 36.7, 13.5, 39.5, 22.0, 0x1p-28, 0x1p-55, 710.47})
            add_edge(p, e);
        // Every table entry and sign, at several magnitudes of the remainder.
        for (int i = 0; i < 4096; ++i) p.push_back(uniform(-2.0, 2.0) * std::ldexp(1.0, -int(r.next() % 60)));
        for (int i = 0; i < 4096; ++i) p.push_back(uniform(-709.0, 709.0));
        for (int i = 0; i < 2048; ++i) p.push_back(uniform(-745.5, -700.0));
        // Whole pieces of ordinary arguments (expm1's road of k from -1 to 14).
        if (f == Transcendental::expm1)
            for (int i = 0; i < 1024; ++i) p.push_back(uniform(-1.0, 10.0));
    } else if (f == Transcendental::atan) {
        // atan's edges: A, 1/16, 1, 16, E, and each table interval's ends (round(256 u) changes
        // at the half-integers), below 1 and, through 1/u, above.
        for (double e : {0x1.bb67ap-27, 0x1p-4, 1.0, 16.0, 0x1.49ff2p52, 0x1p-1022, 0x1.fffffffffffffp1023}) add_edge(p, e);
        for (int k = 31; k <= 513; k += 2) {
            add_edge(p, k / 512.0);
            add_edge(p, 512.0 / k);
        }
        for (int i = 0; i < 4096; ++i) p.push_back(std::ldexp(uniform(-1.0, 1.0), int(r.next() % 80) - 40));
        for (int i = 0; i < 1024; ++i) p.push_back(std::ldexp(uniform(-1.0, 1.0), int(r.next() % 2098) - 1074));
    } else if (f == Transcendental::cbrt) {
        for (double e : {0x1p-1022, 1.0, 2.0, 4.0, 8.0, 0x1.fffffffffffffp1023, 27.0, 0x1p-1000}) add_edge(p, e);
        for (int i = 0; i < 8192; ++i) p.push_back(std::bit_cast<double>(r.next()));
        for (int i = 0; i < 2048; ++i) p.push_back(uniform(-10.0, 10.0));
        // Cubes of doubles, and their neighbours, where the root is exact or lies next to a midpoint.
        for (int i = 0; i < 1024; ++i) {
            const double y = std::ldexp(double(r.next() >> 46), -int(r.next() % 30));
            p.push_back(y * y * y);
            p.push_back(std::nextafter(y * y * y, 0.0));
        }
    } else if (f == Transcendental::asin || f == Transcendental::acos) {
        asin_probe(p, uniform);
    } else {
        for (double e : {0x1.ep-1, 0x1.09p0, 0x1.ea4afp-1, 0x1.0b559p0, 0x1.6p-1, 0x1.6p0, 0x1p-1022, 0x1p1023, 0.5})
            add_edge(p, e);
        if (f == Transcendental::log1p) {
            // log1p's edges: 2^-29, 2^-54, -0.2929, 0.41422, 2^53, the halves of sqrt(2) and -1.
            for (double e : {0x1p-29, 0x1p-54, 0x1.2bec4p-2, 0x1.a827ap-2, 0x1p53, 0x1.6a09ep0, 0x1.6a09ep-1, 1.0})
                add_edge(p, e);
            for (int i = 0; i < 2048; ++i) {
                p.push_back(uniform(-1.0, 1.0));
                p.push_back(uniform(-1.0, 1.0) * std::ldexp(1.0, -int(r.next() % 60)));
                p.push_back(std::ldexp(1.0, int(r.next() % 70) - 20) - 1.0);  // 1 + x a power of 2
            }
            // Whole pieces of ordinary arguments (no lane near the short polynomial or tiny).
            for (int i = 0; i < 1024; ++i) p.push_back(uniform(-0.99, 10.0));
        }
        if (f == Transcendental::log10) {
            // log10's roads by x' (x = 2^y x', x' in [0.5, 1) below 1, in [1, 2) from 1 on): the
            // ends of the road near 1 and a point of each row of its table, over exponents.
            for (int e : {-1021, -40, -3, -1, 0, 1, 3, 40, 1023}) {
                add_edge(p, std::ldexp(0x1.ep-1, e));
                add_edge(p, std::ldexp(0x1.109p0, e));
            }
            for (uint64_t j = 0; j < 256; ++j) {
                const double row = std::bit_cast<double>((0x1FF00 + j) << 45 | r.next() >> 19);
                const int e = int(r.next() % 1000);
                p.push_back(std::ldexp(row, j < 128 ? -e : e));
            }
        }
        for (int i = 0; i < 4096; ++i) p.push_back(1.0 + uniform(-0x1p-4, 0x1.09p-4) * std::ldexp(1.0, -int(r.next() % 50)));
        for (int i = 0; i < 4096; ++i) p.push_back(std::ldexp(uniform(0.5, 1.0), int(r.next() % 2100) - 1075));
        for (int i = 0; i < 2048; ++i) p.push_back(uniform(0.0, 4.0));
        for (int i = 0; i < 256; ++i) p.push_back(-uniform(0.0, 10.0));
    }
    return p;
}

double library(Transcendental f, double v) {
    switch (f) {
        case Transcendental::exp: return std::exp(v);
        case Transcendental::log: return std::log(v);
        case Transcendental::log2: return std::log2(v);
        case Transcendental::log10: return std::log10(v);
        case Transcendental::expm1: return std::expm1(v);
        case Transcendental::tanh: return std::tanh(v);
        case Transcendental::sinh: return std::sinh(v);
        case Transcendental::cosh: return std::cosh(v);
        case Transcendental::log1p: return std::log1p(v);
        case Transcendental::atan: return std::atan(v);
        case Transcendental::asin: return std::asin(v);
        case Transcendental::acos: return std::acos(v);
        case Transcendental::tan: return std::tan(v);
        default: return cbrt_correctly_rounded(v);
    }
}

constexpr int kFunctions = int(Transcendental::tan) + 1;
constexpr TranscendentalLoop kNone[kFunctions] = {};
#if defined(BR_HAVE_X86_KERNELS)
constexpr TranscendentalLoop kAvx2[kFunctions] = {&exp_run_avx2,   &log_run_avx2,  &cbrt_run_avx2,
                                                  &log2_run_avx2,  &log10_run_avx2, &expm1_run_avx2,
                                                  &tanh_run_avx2,  &sinh_run_avx2, &cosh_run_avx2,
                                                  &log1p_run_avx2, &atan_run_avx2, &asin_run_avx2,
                                                  &acos_run_avx2, &tan_run_avx2};
constexpr TranscendentalLoop kAvx512[kFunctions] = {&exp_run_avx512,   &log_run_avx512,  &cbrt_run_avx512,
                                                    &log2_run_avx512,  &log10_run_avx512, &expm1_run_avx512,
                                                    &tanh_run_avx512,  &sinh_run_avx512, &cosh_run_avx512,
                                                    &log1p_run_avx512, &atan_run_avx512, &asin_run_avx512,
                                                    &acos_run_avx512, &tan_run_avx512};
#endif
// The kernels of each level; none at the baseline, whose SSE2 has no fused multiply-add.
constexpr PerLevel<const TranscendentalLoop*> kKernels = BR_PER_LEVEL(kNone, kAvx2, kAvx512);

bool agrees(Transcendental f, TranscendentalLoop loop) {
    const std::vector<double> p = probe_set(f);
    std::vector<double> got(p.size());
    // Every start modulo the widest vector, so each probe meets every lane.
    for (size_t skip = 0; skip < 8; ++skip) {
        loop(p.data() + skip, got.data() + skip, int64_t(p.size() - skip));
        for (size_t i = skip; i < p.size(); ++i)
            if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(library(f, p[i]))) return false;
    }
    return true;
}

TranscendentalLoop checked(Transcendental f) {
    const TranscendentalLoop k = kKernels.pick()[int(f)];
    return k != nullptr && agrees(f, k) ? k : nullptr;
}

// pow's probe pairs: x over every exponent and next to 1 (each table interval), y over every
// exponent, integers and halves, and pairs whose product y log(x) lies on both sides of each of
// the edges of exp's road (2^-54, 512, overflow, underflow), with the special values in both
// places.
void pow_probe(std::vector<double>& xs, std::vector<double>& ys) {
    Splitmix r{0x5DEECE66Dull};
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(r.next() >> 11) * 0x1p-53; };
    const std::vector<double> special = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, 1.0, -1.0, 2.0, 0.5, -2.0, 3.0,
                                         0x1p-1074, 0x1p-1022, -0x1p-1022, 0x1.fffffffffffffp1023, 0x1p-65, 0x1p63,
                                         -0x1p-65, 0x1.fffffffffffffp62, 0x1p-66, 1e300, -1e300};
    for (double a : special)
        for (double b : special) xs.push_back(a), ys.push_back(b);
    for (int i = 0; i < 4096; ++i) {
        xs.push_back(std::ldexp(uniform(0.5, 1.0), int(r.next() % 2100) - 1075));
        ys.push_back(uniform(-1.0, 1.0) * std::ldexp(1.0, int(r.next() % 140) - 70));
    }
    for (int i = 0; i < 4096; ++i) {
        xs.push_back(uniform(0.70, 1.42));
        ys.push_back(uniform(-40.0, 40.0));
        xs.push_back(1.0 + uniform(-1.0, 1.0) * std::ldexp(1.0, -int(r.next() % 54)));
        ys.push_back(double(int64_t(r.next() % 200) - 100) * (r.next() % 2 ? 1.0 : 0.5));
    }
    for (double edge : {0x1p-54, 512.0, 709.78, -745.13, -708.4, 0x1p-53}) {
        for (int i = 0; i < 512; ++i) {
            const double x = std::ldexp(uniform(0.5, 1.0), int(r.next() % 200) - 100);
            const double l = std::log(x);
            if (l == 0.0) continue;
            const double y = edge / l * (1.0 + uniform(-0x1p-40, 0x1p-40));
            for (double s : {1.0, -1.0}) xs.push_back(x), ys.push_back(s * y);
        }
    }
    for (int i = 0; i < 1024; ++i) {
        xs.push_back(-uniform(0.0, 10.0));
        ys.push_back(double(int64_t(r.next() % 20) - 10) + (r.next() % 2 ? 0.0 : 0.5));
    }
}

bool pow_agrees_with(PowerLoop loop) {
    std::vector<double> xs, ys;
    pow_probe(xs, ys);
    std::vector<double> got(xs.size());
    for (size_t skip = 0; skip < 8; ++skip) {
        loop(xs.data() + skip, 1, ys.data() + skip, 1, got.data() + skip, int64_t(xs.size() - skip));
        for (size_t i = skip; i < xs.size(); ++i)
            if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(std::pow(xs[i], ys[i]))) return false;
    }
    // One number against many, in either place.
    for (size_t k = 0; k < 64; ++k) {
        loop(xs.data() + k, 0, ys.data(), 1, got.data(), int64_t(ys.size()));
        for (size_t i = 0; i < ys.size(); ++i)
            if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(std::pow(xs[k], ys[i]))) return false;
        loop(xs.data(), 1, ys.data() + k, 0, got.data(), int64_t(xs.size()));
        for (size_t i = 0; i < xs.size(); ++i)
            if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(std::pow(xs[i], ys[k]))) return false;
    }
    return true;
}

#if defined(BR_HAVE_X86_KERNELS)
constexpr PowerLoop kPowAvx2[1] = {&pow_run_avx2};
constexpr PowerLoop kPowAvx512[1] = {&pow_run_avx512};
#endif
constexpr PowerLoop kPowNone[1] = {};
constexpr PerLevel<const PowerLoop*> kPowKernels = BR_PER_LEVEL(kPowNone, kPowAvx2, kPowAvx512);

// atan2's probe pairs: every combination of the special values (zeros and infinities of both
// signs, NaN, subnormal, huge), quotients |y/x| on both sides of 1/16 and 1 and of each table
// interval's ends, exponents apart by about 57 (both sides of the library's shortcuts) and near
// 2^+-500 (its scaling), in every quadrant.
void atan2_probe(std::vector<double>& ys, std::vector<double>& xs) {
    Splitmix r{0xA7A2ull};
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(r.next() >> 11) * 0x1p-53; };
    auto quadrants = [&](double y, double x) {
        for (double sy : {1.0, -1.0})
            for (double sx : {1.0, -1.0}) {
                ys.push_back(sy * y), xs.push_back(sx * x);
                ys.push_back(sx * x), xs.push_back(sy * y);
            }
    };
    const std::vector<double> special = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, 1.0, -1.0, 0x1p-1074, -0x1p-1030,
                                         0x1.fffffffffffffp1023, 0x1p-1022, 3.0, -0x1p60, 0x1p-60};
    for (double a : special)
        for (double b : special) ys.push_back(a), xs.push_back(b);
    for (int k = 31; k <= 513; k += 2)
        for (double q : {k / 512.0, std::nextafter(k / 512.0, 0.0), std::nextafter(k / 512.0, 1.0)}) {
            const double x = uniform(0.5, 2.0);
            quadrants(q * x, x);
        }
    for (int i = 0; i < 2048; ++i) {
        const double x = std::ldexp(uniform(0.5, 1.0), int(r.next() % 2000) - 1000);
        quadrants(x * std::ldexp(uniform(0.5, 1.0), int(r.next() % 130) - 65), x);
    }
    for (int i = 0; i < 1024; ++i) {
        const double x = std::ldexp(uniform(0.5, 1.0), int(r.next() % 60) + (r.next() % 2 ? 470 : -530));
        quadrants(x * uniform(0.0, 1.0), x);
        quadrants(std::ldexp(uniform(0.5, 1.0), int(r.next() % 2098) - 1074), std::ldexp(uniform(0.5, 1.0), int(r.next() % 2098) - 1074));
    }
}

bool atan2_agrees_with(PowerLoop loop) {
    std::vector<double> ys, xs;
    atan2_probe(ys, xs);
    std::vector<double> got(ys.size());
    for (size_t skip = 0; skip < 8; ++skip) {
        loop(ys.data() + skip, 1, xs.data() + skip, 1, got.data() + skip, int64_t(ys.size() - skip));
        for (size_t i = skip; i < ys.size(); ++i)
            if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(std::atan2(ys[i], xs[i]))) return false;
    }
    for (size_t k = 0; k < 32; ++k) {
        loop(ys.data() + k, 0, xs.data(), 1, got.data(), int64_t(xs.size()));
        for (size_t i = 0; i < xs.size(); ++i)
            if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(std::atan2(ys[k], xs[i]))) return false;
        loop(ys.data(), 1, xs.data() + k, 0, got.data(), int64_t(ys.size()));
        for (size_t i = 0; i < ys.size(); ++i)
            if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(std::atan2(ys[i], xs[k]))) return false;
    }
    return true;
}

#if defined(BR_HAVE_X86_KERNELS)
constexpr PowerLoop kAtan2Avx2[1] = {&atan2_run_avx2};
constexpr PowerLoop kAtan2Avx512[1] = {&atan2_run_avx512};
#endif
constexpr PerLevel<const PowerLoop*> kAtan2Kernels = BR_PER_LEVEL(kPowNone, kAtan2Avx2, kAtan2Avx512);

}  // namespace

bool arctan2_agrees(PowerLoop loop) { return atan2_agrees_with(loop); }

PowerLoop arctan2_loop() {
    static const PowerLoop k = [] {
        const PowerLoop c = kAtan2Kernels.pick()[0];
        return c != nullptr && atan2_agrees_with(c) ? c : nullptr;
    }();
    return k;
}

bool power_agrees(PowerLoop loop) { return pow_agrees_with(loop); }

PowerLoop power_loop() {
    static const PowerLoop k = [] {
        const PowerLoop c = kPowKernels.pick()[0];
        return c != nullptr && pow_agrees_with(c) ? c : nullptr;
    }();
    return k;
}

bool transcendental_agrees(Transcendental f, TranscendentalLoop loop) { return agrees(f, loop); }

// Each function's choice, made once, on its first use.
TranscendentalLoop transcendental_loop(Transcendental f) {
    switch (f) {
        case Transcendental::exp: {
            static const TranscendentalLoop k = checked(Transcendental::exp);
            return k;
        }
        case Transcendental::log: {
            static const TranscendentalLoop k = checked(Transcendental::log);
            return k;
        }
        case Transcendental::cbrt: {
            static const TranscendentalLoop k = checked(Transcendental::cbrt);
            return k;
        }
        case Transcendental::log2: {
            static const TranscendentalLoop k = checked(Transcendental::log2);
            return k;
        }
        case Transcendental::log10: {
            static const TranscendentalLoop k = checked(Transcendental::log10);
            return k;
        }
        case Transcendental::expm1: {
            static const TranscendentalLoop k = checked(Transcendental::expm1);
            return k;
        }
        case Transcendental::tanh: {
            static const TranscendentalLoop k = checked(Transcendental::tanh);
            return k;
        }
        case Transcendental::sinh: {
            static const TranscendentalLoop k = checked(Transcendental::sinh);
            return k;
        }
        case Transcendental::cosh: {
            static const TranscendentalLoop k = checked(Transcendental::cosh);
            return k;
        }
        case Transcendental::atan: {
            static const TranscendentalLoop k = checked(Transcendental::atan);
            return k;
        }
        case Transcendental::asin: {
            static const TranscendentalLoop k = checked(Transcendental::asin);
            return k;
        }
        case Transcendental::acos: {
            static const TranscendentalLoop k = checked(Transcendental::acos);
            return k;
        }
        case Transcendental::tan: {
            static const TranscendentalLoop k = checked(Transcendental::tan);
            return k;
        }
        default: {
            static const TranscendentalLoop k = checked(Transcendental::log1p);
            return k;
        }
    }
}

}  // namespace brontel::math
