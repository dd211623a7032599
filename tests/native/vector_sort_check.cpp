// Runs the vectorised sorts of every instruction set the machine has (AVX-512 and AVX2, integers
// and doubles without NaN) against std::sort: sizes on both sides of every road (leaf networks of
// each register count, pair and block partitions, sampled pivots), ties, runs, extremes. Prints
// the instruction sets checked.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "check.h"
#include "core/numerics/vector_level.h"
#include "sorting/stop_check.h"

namespace brontel::sorting::vsort {
void sort_avx512(int64_t* v, size_t n);
bool sort_float_avx512(int64_t* v, size_t n, const StopCheck* stop);
void sort_avx2(int64_t* v, size_t n);
bool sort_float_avx2(int64_t* v, size_t n, const StopCheck* stop);
}  // namespace brontel::sorting::vsort

namespace {

std::mt19937_64 rng(2207);

size_t size_of_case(int t) {
    static const size_t edges[] = {0, 1, 2, 7, 8, 9, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 2047,
                                   2048, 2049, 8191, 8192, 8193, 70001};
    if (t < int(sizeof edges / sizeof edges[0])) return edges[t];
    return t % 7 == 0 ? rng() % 100000 : rng() % 3000;
}

void check_integers(void (*fn)(int64_t*, size_t)) {
    for (int t = 0; t < 1500; ++t) {
        const size_t n = size_of_case(t);
        const int kind = t % 6;
        std::vector<int64_t> v(n);
        for (size_t i = 0; i < n; ++i) {
            const int64_t r = (int64_t)rng();
            v[i] = kind == 0 ? r : kind == 1 ? r % 4 : kind == 2 ? (int64_t)i : kind == 3 ? -(int64_t)i
                 : kind == 4 ? (r % 3 == 0 ? INT64_MAX : r % 3 == 1 ? INT64_MIN : r % 10) : 7;
        }
        std::vector<int64_t> want = v;
        std::sort(want.begin(), want.end());
        fn(v.data(), n);
        CHECK(v == want);
    }
}

// The bit patterns of the values other than zeros, as a sorted list.
std::vector<uint64_t> nonzero_bits(const std::vector<double>& v) {
    std::vector<uint64_t> b;
    for (double x : v)
        if (x != 0.0) b.push_back(std::bit_cast<uint64_t>(x));
    std::sort(b.begin(), b.end());
    return b;
}

void check_floats(bool (*fn)(int64_t*, size_t, const brontel::sorting::StopCheck*)) {
    const double pool[] = {0.0, -0.0, 1.0, -1.0, INFINITY, -INFINITY, 5e-324, -5e-324, 1e308};
    std::uniform_real_distribution<double> u(-1, 1);
    for (int t = 0; t < 1500; ++t) {
        const size_t n = size_of_case(t);
        const int kind = t % 6;
        std::vector<double> v(n);
        for (size_t i = 0; i < n; ++i) {
            double x = u(rng);
            if (kind == 1) x = pool[rng() % 9];
            if (kind == 2) x = (double)i;
            if (kind == 3) x = -(double)i;
            if (kind == 4) x = double(rng() % 4) * 0.5;
            if (kind == 5) {
                const uint64_t b = rng();
                std::memcpy(&x, &b, sizeof x);
                if (x != x) x = -0.0;
            }
            v[i] = x;
        }
        const std::vector<double> in = v;
        CHECK(fn(reinterpret_cast<int64_t*>(v.data()), n, nullptr));
        // Ascending, holding the input's bit patterns but for zeros, and as many zeros: where
        // lanes of -0.0 and +0.0 meet, one sign may be written twice and the other lost.
        CHECK(std::is_sorted(v.begin(), v.end()));
        CHECK(nonzero_bits(v) == nonzero_bits(in));
        CHECK(std::count(v.begin(), v.end(), 0.0) == std::count(in.begin(), in.end(), 0.0));
    }
}

// A long sort asks its stop check between splits: told to stop at the second question it ends
// there; never told, it asks several times and sorts as without one.
void check_stop(bool (*fn)(int64_t*, size_t, const brontel::sorting::StopCheck*)) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(size_t{8} << 20);
    for (double& x : v) x = u(rng);
    std::vector<double> w = v;
    struct Count {
        int asked = 0, stop_at = 0;
    };
    auto ask = [](void* ctx) {
        auto* c = static_cast<Count*>(ctx);
        return ++c->asked == c->stop_at;
    };
    Count stopping{0, 2}, never{0, -1};
    const brontel::sorting::StopCheck stop{ask, &stopping}, go_on{ask, &never};
    CHECK(!fn(reinterpret_cast<int64_t*>(v.data()), v.size(), &stop));
    CHECK(stopping.asked == 2);
    CHECK(fn(reinterpret_cast<int64_t*>(w.data()), w.size(), &go_on));
    CHECK(never.asked > 2 && std::is_sorted(w.begin(), w.end()));
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    // Every level the processor has, whatever BRONTEL_VECTOR_LEVEL says.
    const brontel::VectorLevel level = brontel::detail::detect_level();
    if (level >= brontel::VectorLevel::avx512) {
        check_integers(brontel::sorting::vsort::sort_avx512);
        check_floats(brontel::sorting::vsort::sort_float_avx512);
        check_stop(brontel::sorting::vsort::sort_float_avx512);
        std::printf("avx512 ");
    }
    if (level >= brontel::VectorLevel::avx2) {
        check_integers(brontel::sorting::vsort::sort_avx2);
        check_floats(brontel::sorting::vsort::sort_float_avx2);
        check_stop(brontel::sorting::vsort::sort_float_avx2);
        std::printf("avx2 ");
    }
    std::printf("ok\n");
    return 0;
}
