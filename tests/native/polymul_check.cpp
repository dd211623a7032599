// The mathematics group's polymul(a1, a2), which no module attribute reaches (the polynomial
// group's polymul takes its name): the full convolution with every zero of a1 skipping its whole
// row of products. Prints "ok" and exits 0, or names the failed check and exits 1.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/numerics/vector_level.h"
#include "mathematics/mathematics.h"

#include "check.h"

using namespace brontel;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

NdArray vec(const std::vector<double>& v) {
    const int64_t shape[1] = {(int64_t)v.size()};
    Result<Array> a = Array::from_values(shape, v);
    CHECK(a.ok());
    return NdArray(std::move(a).value());
}

std::vector<double> values(const NdArray& a) {
    CHECK(a.ndim() == 1 && !a.imag && a.data.is_row_major());
    return std::vector<double>(a.data.base(), a.data.base() + a.size());
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k) {
        if (std::isnan(x[k]) && std::isnan(y[k])) continue;
        if (std::memcmp(&x[k], &y[k], sizeof(double)) != 0) return false;
    }
    return true;
}

std::vector<double> polymul(const std::vector<double>& a, const std::vector<double>& b) {
    Result<NdArray> r = math::polymul(vec(a), vec(b));
    CHECK(r.ok());
    return values(*r);
}

// The model: acc from +0.0, products added in increasing i, rows of zero a[i] skipped.
std::vector<double> model(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return {};
    std::vector<double> acc(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == 0.0) continue;
        for (size_t j = 0; j < b.size(); ++j) {
            volatile double p = a[i] * b[j];
            acc[i + j] = acc[i + j] + p;
        }
    }
    return acc;
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    // Zeros of a1 meeting infinities leave no NaN; convolve gives [nan, inf, 1] here.
    CHECK(same_bits(polymul({0.0, 1.0}, {kInf, 1.0}), {0.0, kInf, 1.0}));
    CHECK(same_bits(polymul({-0.0, 1.0}, {kNaN, 2.0}), {0.0, kNaN, 2.0}));
    // Zeros of a2 are not skipped, nor is a NaN of a1.
    CHECK(same_bits(polymul({kInf}, {0.0, 1.0}), {kNaN, kInf}));
    CHECK(same_bits(polymul({kNaN, 1.0}, {0.0}), {kNaN, 0.0}));
    // An element whose every row is skipped stays +0.0.
    CHECK(same_bits(polymul({0.0, -0.0}, {-1.0}), {0.0, 0.0}));
    CHECK(same_bits(polymul({1.0, 2.0, 3.0}, {0.0, 1.0, 0.5}), {0.0, 1.0, 2.5, 4.0, 1.5}));
    CHECK(polymul({}, {1.0, 2.0}).empty() && polymul({1.0}, {}).empty());

    // Random coefficients with zeros, infinities and NaN, against the model, bit for bit.
    std::mt19937_64 gen(12);
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    const double specials[] = {0.0, -0.0, kInf, -kInf, kNaN, 1e300};
    for (int round = 0; round < 300; ++round) {
        std::vector<double> a(gen() % 40), b(gen() % 40);
        for (auto* v : {&a, &b})
            for (double& x : *v) x = gen() % 5 == 0 ? specials[gen() % 6] : u(gen);
        CHECK(same_bits(polymul(a, b), model(a, b)));
    }

    // A 2x2 coefficient array stored transposed is read in logical row-major order: 1, 2, 3, 4.
    Result<Array> t = Array::from_values(std::vector<int64_t>{2, 2}, std::vector<double>{1.0, 3.0, 2.0, 4.0});
    CHECK(t.ok());
    t->set_layout(Shape{2, 2}, Strides{1, 2}, 0);
    Result<NdArray> r = math::polymul(NdArray(std::move(t).value()), vec({1.0, 1.0}));
    CHECK(r.ok() && same_bits(values(*r), {1.0, 3.0, 5.0, 7.0, 4.0}));
    std::puts("ok");
    return 0;
}
