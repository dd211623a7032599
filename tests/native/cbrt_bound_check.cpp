// The cube root kernel's error bounds (transcendental_lanes.h), measured on its own steps at 4
// lanes against cube roots in 113-bit arithmetic: the first guess z0 within kCbrtGuessBound of
// 1 / cbrt(x') and the root y + d inv within kCbrtBound of cbrt(x'), with |d inv| <= 2^-38.5, on
// x' = m 2^j for m every 2^-k (k the argument, default 20) in [1, 2], the last 4096 doubles at each
// end, and 2^20 random m, for j = 0, 1, 2. Prints the largest of each and "ok", or the first that
// exceeds its bound and exits 1.
#include <immintrin.h>
#include <quadmath.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/numerics/vector_level.h"

#if defined(BR_HAVE_X86_KERNELS)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
BR_PRAGMA_TARGET_AVX2
#include "mathematics/transcendental_lanes.h"

namespace {

using namespace brontel::math::tl;

struct Worst {
    double guess = 0, bound = 0, correction = 0;
};

// Measures 4 values of m at j; false (after a message) where one exceeds its bound.
bool measure(const double* ms, int j, Worst& w) {
    D<4> m, xs;
    for (int l = 0; l < 4; ++l) m[l] = ms[l], xs[l] = std::ldexp(ms[l], j);
    const U<4> jj = U<4>{} + uint64_t(j);
    const D<4> z0 = cbrt_guess<4>(m, jj);
    const CbrtStep<4> s = cbrt_step<4>(xs, z0);
    for (int l = 0; l < 4; ++l) {
        const __float128 r = cbrtq(__float128(xs[l]));
        const double guess = std::fabs(double(__float128(z0[l]) * r - 1));
        const __float128 c = __float128(s.d[l]) * __float128(s.inv[l]);  // exact: 106 bits
        const double bound = std::fabs(double(__float128(s.y[l]) + c - r)), correction = std::fabs(double(c));
        if (!(guess <= kCbrtGuessBound && bound <= kCbrtBound && correction <= 0x1.6a09e667f3bcdp-39)) {
            std::fprintf(stderr, "x' = %a: guess off by %a, root by %a, correction %a\n", xs[l], guess, bound,
                         correction);
            return false;
        }
        w.guess = std::fmax(w.guess, guess), w.bound = std::fmax(w.bound, bound);
        w.correction = std::fmax(w.correction, correction);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        std::printf("no avx2\nok\n");
        return 0;
    }
    const int k = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<double> ms;
    for (uint64_t i = 0; i <= (uint64_t(1) << k); ++i) ms.push_back(std::fmin(1.0 + std::ldexp(double(i), -k), 0x1.fffffffffffffp0));
    for (uint64_t i = 0; i < 4096; ++i) {
        ms.push_back(std::bit_cast<double>(std::bit_cast<uint64_t>(1.0) + i));
        ms.push_back(std::bit_cast<double>(std::bit_cast<uint64_t>(2.0) - 1 - i));
    }
    uint64_t s = 1;
    for (int i = 0; i < (1 << 20); ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        ms.push_back(std::bit_cast<double>((s >> 12) | 0x3FF0000000000000ull));
    }
    while (ms.size() % 4) ms.push_back(1.0);
    Worst w;
    for (int j = 0; j < 3; ++j)
        for (size_t i = 0; i < ms.size(); i += 4)
            if (!measure(&ms[i], j, w)) return 1;
    std::printf("%zu values of x': guess within 2^%.2f, root within 2^%.2f, correction up to 2^%.2f\nok\n",
                3 * ms.size(), std::log2(w.guess), std::log2(w.bound), std::log2(w.correction));
    return 0;
}
#else
int main() {
    std::printf("no x86 kernels\nok\n");
    return 0;
}
#endif
