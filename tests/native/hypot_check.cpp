// The complex magnitude of `abs(x)` (the rule Hypot in its vector loop) against the C library's
// hypot, bit for bit, at every vector level this processor has: pairs drawn over every exponent,
// the exponents of the two parts close together (where the root and its correction decide the
// bits), the edges where the library scales (2^511, 2^-511) or adds (a ratio of 2^-54),
// subnormals, results that overflow or underflow, infinities and NaN. The first argument is the
// number of pairs per level (default 1 << 21); the suite runs the default, a longer run passes
// 1000000000 or more. Prints the count checked per level and "ok", or the first pair that differs
// and exits 1.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/numerics/vector_level.h"
#include "mathematics/complex_unary.h"
#include "mathematics/unary_rules.h"

using namespace brontel;
using namespace brontel::math;

namespace {

using Loop = void (*)(Hypot, const double*, const double*, double*, int64_t);

struct Rng {
    uint64_t s;
    uint64_t next() {  // splitmix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int64_t in(int64_t lo, int64_t hi) { return lo + int64_t(next() % uint64_t(hi - lo + 1)); }
};

// A double of biased exponent `e` (0 for a subnormal, 2047 for inf/NaN) with a random mantissa and sign.
double with_exponent(Rng& r, int64_t e) {
    const uint64_t bits = r.next();
    e = e < 0 ? 0 : e > 2047 ? 2047 : e;
    return std::bit_cast<double>((bits & 0x800FFFFFFFFFFFFFull) | (uint64_t(e) << 52));
}

// One pair of the kind `k`.
void draw(Rng& r, int k, double& a, double& b) {
    switch (k) {
        case 0:  // any two bit patterns
            a = std::bit_cast<double>(r.next());
            b = std::bit_cast<double>(r.next());
            return;
        case 1:
        case 2:
        case 3: {  // any exponent, the other part's within 60 of it
            const int64_t e = r.in(0, 2046);
            a = with_exponent(r, e);
            b = with_exponent(r, e + r.in(-60, 60));
            return;
        }
        case 4: {  // the larger part about 2^511, where the library scales down
            const int64_t e = 1023 + 511 + r.in(-3, 3);
            a = with_exponent(r, e);
            b = with_exponent(r, e - r.in(0, 58));
            return;
        }
        case 5: {  // the smaller part about 2^-511, where the library scales up
            const int64_t e = 1023 - (r.next() & 1 ? 511 : 459) + r.in(-6, 6);
            a = with_exponent(r, e);
            b = with_exponent(r, e + r.in(0, 58));
            return;
        }
        case 6: {  // a ratio about 2^-54, where the library adds the parts
            const int64_t e = r.in(1, 2046);
            a = with_exponent(r, e);
            b = with_exponent(r, e - 54 + r.in(-2, 1));
            if (r.next() & 1) b = std::ldexp(a, -54) * (r.next() & 2 ? 1.0 : -1.0);
            if (r.next() & 1) b = std::nextafter(b, (r.next() & 1) ? 0.0 : INFINITY);
            return;
        }
        case 7: {  // subnormal and tiny parts, subnormal results
            a = with_exponent(r, r.in(0, 60));
            b = with_exponent(r, r.in(0, 60));
            return;
        }
        case 8: {  // results about the largest double
            a = with_exponent(r, 2046);
            b = with_exponent(r, 2046 - r.in(0, 60));
            return;
        }
        case 9: {  // integers, whose sums of squares are often exact squares
            a = double(r.next() >> r.in(11, 40)) * ((r.next() & 1) ? 1.0 : -1.0);
            b = double(r.next() >> r.in(11, 40));
            return;
        }
        case 10: {  // exponents where no scaling is needed (the loop's common road), close together
            const int64_t e = 1023 + r.in(-440, 500);
            a = with_exponent(r, e);
            b = with_exponent(r, e + r.in(-56, 0));
            return;
        }
        case 11: {  // a Pythagorean triple whose hypotenuse, odd and of 54 bits, lies halfway
                    // between two doubles (the rounding's tie), or a part one step off it
            for (;;) {
                const uint64_t n = uint64_t(r.in(36400000, 43100000));
                const uint64_t m = uint64_t(double(n) * 2.414213562373095) + uint64_t(r.in(-40, 40));
                if (((m ^ n) & 1) == 0 || m <= n) continue;
                const unsigned __int128 c = (unsigned __int128)m * m + (unsigned __int128)n * n;
                const uint64_t x = m * m - n * n, y = 2 * m * n;
                if (c < ((unsigned __int128)1 << 53) || c >= ((unsigned __int128)1 << 54)) continue;
                if (x >= (uint64_t(1) << 53) || y >= (uint64_t(1) << 53)) continue;
                const int scale = int(r.in(-700, 700));
                a = std::ldexp(double(x), scale);
                b = std::ldexp(double(y), scale);
                if (r.next() & 1) a = std::nextafter(a, (r.next() & 1) ? 0.0 : INFINITY);
                if (r.next() & 1) std::swap(a, b);
                if (r.next() & 1) a = -a;
                return;
            }
        }
        default: {  // a finite part with an infinity or a NaN, or both special
            static const double special[] = {INFINITY, -INFINITY, NAN, -NAN, 0.0, -0.0,
                                             std::bit_cast<double>(0x7FF4000000000001ull),
                                             std::bit_cast<double>(0xFFF8000000000123ull)};
            a = special[r.next() % 8];
            b = (r.next() & 1) ? special[r.next() % 8] : with_exponent(r, r.in(0, 2046));
            if (r.next() & 1) std::swap(a, b);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : uint64_t(1) << 21;
    struct Level {
        const char* name;
        Loop loop;
    };
    constexpr auto body2 = &magnitude_run_body<Hypot, 2>;
    constexpr auto body4 = &magnitude_run_body<Hypot, 4>;
    constexpr auto body8 = &magnitude_run_body<Hypot, 8>;
    std::vector<Level> levels = {{"baseline", &at_level_baseline<body2, Hypot, const double*, const double*, double*, int64_t>}};
#if defined(BR_HAVE_X86_KERNELS)
    const VectorLevel found = detail::detect_level();
    if (found >= VectorLevel::avx2)
        levels.push_back({"avx2", &at_level_avx2<body4, Hypot, const double*, const double*, double*, int64_t>});
    if (found >= VectorLevel::avx512)
        levels.push_back({"avx512", &at_level_avx512<body8, Hypot, const double*, const double*, double*, int64_t>});
#endif
    constexpr int64_t kBlock = 4096;
    constexpr int kKinds = 13;
    std::vector<double> a(kBlock), b(kBlock), want(kBlock), got(kBlock);
    Rng r{count * 0x2545F4914F6CDD1Dull + 7};
    uint64_t done = 0;
    while (done < count) {
        const int64_t n = int64_t(std::min<uint64_t>(kBlock, count - done));
        // One kind for a whole block, so that a block of ordinary pairs takes the loop's common
        // road; every other block mixes all kinds.
        const uint64_t block = done / kBlock;
        for (int64_t i = 0; i < n; ++i) {
            const int kind = block % 2 == 0 ? int((done + uint64_t(i)) % kKinds) : int(block / 2 % kKinds);
            draw(r, kind, a[i], b[i]);
            want[i] = std::hypot(a[i], b[i]);
        }
        for (const Level& lv : levels) {
            // An odd start as well as an aligned one, so the loops' heads and tails are reached.
            const int64_t skip = (done / kBlock) % 3;
            lv.loop(Hypot{}, a.data() + skip, b.data() + skip, got.data() + skip, n - skip);
            for (int64_t i = skip; i < n; ++i) {
                if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i])) {
                    std::fprintf(stderr, "%s: hypot(%a, %a): library %a, ours %a\n", lv.name, a[i], b[i], want[i], got[i]);
                    return 1;
                }
            }
        }
        done += uint64_t(n);
    }
    for (const Level& lv : levels) std::printf("%s: %" PRIu64 " pairs\n", lv.name, count);
    std::printf("ok\n");
    return 0;
}
