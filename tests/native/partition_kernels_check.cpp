// Runs the partitioning kernels of every instruction set the machine has against plain
// element-by-element steps written here: Hoare steps (also while filling), Lomuto steps of pairs,
// the grouping test and the regrouping, on lanes with ties, NaN, signed zeros, runs and organ
// pipes, over ranges on both sides of every block size. Bits must agree exactly.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "core/numerics/vector_level.h"
#include "check.h"
#include "sorting/partition_kernels.h"

using brontel::sorting::PartitionKernels;

namespace {

std::mt19937_64 rng(1302);

int64_t below(int64_t n) { return (int64_t)(rng() % (uint64_t)n); }

std::vector<double> lane(int64_t n, int kind) {
    const double pool[] = {0.0, -0.0, 1.0, -1.0, 2.0, INFINITY, -INFINITY, NAN};
    std::normal_distribution<double> normal;
    std::vector<double> w(n);
    for (int64_t j = 0; j < n; ++j) {
        switch (kind % 6) {
            case 0: w[j] = normal(rng); break;
            case 1: w[j] = pool[rng() % 8]; break;
            case 2: w[j] = (double)(rng() % 4); break;
            case 3: w[j] = (double)std::min(j, n - 1 - j); break;          // organ pipe
            case 4: w[j] = (double)(n - j) + (rng() % 40 == 0 ? NAN : 0); break;
            default: w[j] = (double)(j % 9 == 0 ? 100 : j % 5); break;     // long stretches below
        }
    }
    return w;
}

bool same_bits(const double* a, const double* b, int64_t n) { return std::memcmp(a, b, (size_t)n * 8) == 0; }

int64_t hoare_plain(double* w, int64_t lo, int64_t hi, double p) {
    int64_t i = lo + 1, j = hi, z;
    for (;;) {
        do ++i;
        while (i < hi && !(w[i] >= p));
        for (z = j - 1; z > lo + 1 && !(w[z] <= p); --z) {
        }
        if (i >= z) return z;
        std::swap(w[i], w[z]);
        j = z;
    }
}

int64_t lomuto_plain(double* v, double* ix, int64_t lo, int64_t hi, double p, double* least) {
    int64_t s = lo;
    for (int64_t t = lo; t < hi; ++t)
        if (p > v[t]) {
            if (v[t] < *least) *least = v[t];
            std::swap(v[s], v[t]);
            std::swap(ix[s], ix[t]);
            ++s;
        }
    return s;
}

int64_t size_of_case(int t) {
    static const int64_t edges[] = {6, 7, 8, 9, 15, 16, 17, 63, 64, 65, 66, 67, 127, 128, 129, 130, 131, 200, 257};
    if (t < int(sizeof edges / sizeof edges[0])) return edges[t];
    return t % 9 == 0 ? 1000 + below(5000) : 6 + below(400);
}

void check(const PartitionKernels& K) {
    for (int t = 0; t < 4000; ++t) {
        const int64_t n = size_of_case(t % 600);
        const std::vector<double> src = lane(n, t);
        // A range of the lane, and a pivot that is not NaN at lo + 1.
        const int64_t lo = t % 3 == 0 ? 0 : below(n - 5);
        const int64_t hi = t % 3 == 0 ? n - 1 : lo + 5 + below(n - lo - 5);
        std::vector<double> a = src;
        if (a[lo + 1] != a[lo + 1]) a[lo + 1] = 1.0;
        const double p = a[lo + 1];

        std::vector<double> want = a, got = a;
        const int64_t z = hoare_plain(want.data(), lo, hi, p);
        CHECK(K.split(got.data(), lo, hi, p) == z && same_bits(got.data(), want.data(), n));

        // The first step of a whole lane, filling w from src but for 0, 1, kept and the end,
        // which the median of three has rearranged.
        const int64_t kept = (n - 1) / 2;
        std::vector<double> w(n, -7.5);
        for (int64_t j : {int64_t(0), int64_t(1), kept, n - 1}) w[j] = src[j];
        if (w[0] > w[kept]) std::swap(w[0], w[kept]);
        if (w[0] > w[n - 1]) std::swap(w[0], w[n - 1]);
        if (w[kept] > w[n - 1]) std::swap(w[kept], w[n - 1]);
        std::swap(w[kept], w[1]);
        if (w[1] == w[1]) {
            want = src;
            for (int64_t j : {int64_t(0), int64_t(1), kept, n - 1}) want[j] = w[j];
            const int64_t zf = hoare_plain(want.data(), 0, n - 1, w[1]);
            CHECK(K.split_filling(w.data(), n - 1, w[1], src.data(), kept) == zf);
            CHECK(same_bits(w.data(), want.data(), n));
        }

        // Lomuto over pairs, around a value of the lane or one of its own.
        const double q = t % 4 == 0 ? (double)(t % 7) : src[below(n)];
        std::vector<double> v = src, ix(n), v2 = src, ix2(n);
        for (int64_t j = 0; j < n; ++j) ix[j] = ix2[j] = (double)j;
        double l1 = INFINITY, l2 = INFINITY;
        const int64_t s = lomuto_plain(v.data(), ix.data(), lo, hi, q, &l1);
        CHECK(K.lomuto(v2.data(), ix2.data(), lo, hi, q, &l2) == s);
        CHECK(same_bits(v.data(), v2.data(), n) && same_bits(ix.data(), ix2.data(), n) && l1 == l2);

        // Grouping around a selected value.
        std::vector<double> g1(n), g2(n);
        const double c = src[below(n)];
        int64_t lt = 0, eq = 0;
        for (double x : src) lt += x < c, eq += x == c;
        int64_t i0 = 0, i1 = lt, i2 = lt + eq;
        for (double x : src) (x < c ? g1[i0++] : x == c ? g1[i1++] : g1[i2++]) = x;
        K.regroup(src.data(), g2.data(), n, c);
        CHECK(same_bits(g1.data(), g2.data(), n));
        CHECK(K.grouped(g1.data(), n, c));
        CHECK(K.grouped(src.data(), n, c) == same_bits(src.data(), g1.data(), n));
    }
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    // Every set the processor runs, whatever BRONTEL_VECTOR_LEVEL says.
    const auto& sets = brontel::sorting::partition_kernel_levels();
    check(sets.baseline);
    std::printf("generic\n");
    if (brontel::detail::detect_level() >= brontel::VectorLevel::avx512) {
        check(sets.avx512);
        std::printf("avx512\n");
    }
    std::printf("ok\n");
}
