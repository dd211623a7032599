// polyval_rs, polyadd, polysub, polymul, polydiv, poly_from_roots.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/numerics/vector_level.h"
#include "poly/coefficients.h"
#include "poly/poly.h"
#include "core/stop/stop.h"

namespace brontel::poly {
namespace {

constexpr size_t kBlock = 256;
constexpr uint64_t kExponent = 0x7ff0000000000000, kExponentOne = uint64_t{1} << 52;

// Values of the polynomial c (n coefficients) at `len` <= kBlock points, several points at once in
// vector lanes. Every power is the integer-power rule's own product: the squares x, x^2, x^4, ...
// are the values that rule forms, and a power is the product of the squares of its set bits taken
// lowest first. `sq` holds square_rows(n) * kBlock doubles.
unsigned square_rows(size_t n) { return n > 1 ? 64 - (unsigned)__builtin_clzll((unsigned long long)(n - 1)) : 1; }

// Returns whether a value of the block is infinite or NaN: such a value has every exponent bit
// set, so its exponent field plus one carries into the top bit, an integer pass that vectorises
// where a comparison does not.
[[gnu::always_inline]] inline bool polyval_block_body(const double* __restrict x, size_t len,
                                                      const double* __restrict c, size_t n, double* __restrict out,
                                                      double* __restrict sq, double* __restrict pw) {
    const unsigned bits = square_rows(n);
    for (size_t i = 0; i < len; ++i) sq[i] = x[i];
    for (unsigned b = 1; b < bits; ++b)
        for (size_t i = 0; i < len; ++i) sq[b * kBlock + i] = sq[(b - 1) * kBlock + i] * sq[(b - 1) * kBlock + i];
    for (size_t i = 0; i < len; ++i) out[i] = 0.0;
    for (size_t j = 0; j < n; ++j) {
        const uint64_t k = n - 1 - j;
        const double cj = c[j];
        if (k == 0) {
            for (size_t i = 0; i < len; ++i) out[i] = 1.0 * cj + out[i];
            continue;
        }
        unsigned b = (unsigned)__builtin_ctzll(k);
        for (size_t i = 0; i < len; ++i) pw[i] = sq[b * kBlock + i];
        for (uint64_t rest = k >> (b + 1), bb = b + 1; rest; rest >>= 1, ++bb)
            if (rest & 1)
                for (size_t i = 0; i < len; ++i) pw[i] = pw[i] * sq[bb * kBlock + i];
        for (size_t i = 0; i < len; ++i) out[i] = pw[i] * cj + out[i];
    }
    uint64_t carries = 0;
    for (size_t i = 0; i < len; ++i) carries |= (std::bit_cast<uint64_t>(out[i]) & kExponent) + kExponentOne;
    return carries >> 63;
}

// Horner's scheme: no power of x is formed, so it overflows only where the value does.
double horner(const double* c, size_t n, double x) {
    double acc = n ? c[0] : 0.0;
    for (size_t j = 1; j < n; ++j) acc = acc * x + c[j];
    return acc;
}

}  // namespace

Result<NdArray> polyval_rs(const NdArray& coef, const NdArray& x) {
    // Many points of a long polynomial take seconds: a signal stops the call while the points are
    // read and between blocks, asked after some 2^20 terms so that short polynomials do not pay
    // for the question.
    pool::StopScope scope;
    const Coeffs c = coefficients(coef);
    const Coeffs pts = coefficients(x);
    BR_TRY(scope.status());
    BR_ASSIGN(Array out, Array::empty(x.shape()));
    std::unique_ptr<double[]> sq(new double[square_rows(c.size()) * kBlock]), pw(new double[kBlock]);
    const auto polyval_block = pick_body<&polyval_block_body>();  // once, for every block
    // A power of a finite point can overflow where the term does not (1e-300 x^2 at x = 1e300) or
    // meet a zero coefficient (0 x^3 at x = 1e200, NaN): where finite coefficients at a finite
    // point give an infinite or NaN sum, the value is Horner's. Finite sums keep their bits.
    const bool finite_coefficients = std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); });
    uint64_t terms = 0;
    for (size_t i0 = 0; i0 < pts.size(); i0 += kBlock) {
        const size_t len = std::min(kBlock, pts.size() - i0);
        if ((terms += len * (c.size() + 1)) >= (uint64_t{1} << 20)) {
            terms = 0;
            if (pool::stop_requested()) return ErrorValue::stopped();
        }
        double* o = out.base() + i0;
        const bool other = polyval_block(pts.data() + i0, len, c.data(), c.size(), o, sq.get(), pw.get());
        if (!finite_coefficients || !other) continue;
        for (size_t i = 0; i < len; ++i)
            if (!std::isfinite(o[i]) && std::isfinite(pts[i0 + i])) o[i] = horner(c.data(), c.size(), pts[i0 + i]);
    }
    return NdArray(std::move(out));
}

namespace {

// Aligned at the constant term: r = L zeros, then a added, then b added or subtracted.
Result<NdArray> add_or_sub(const NdArray& an, const NdArray& bn, bool subtract) {
    const Coeffs a = coefficients(an), b = coefficients(bn);
    const size_t L = std::max(a.size(), b.size());
    Coeffs r(L, 0.0);
    for (size_t j = 0; j < a.size(); ++j) r[L - a.size() + j] = a[j] + r[L - a.size() + j];
    for (size_t i = 0; i < b.size(); ++i) {
        double& t = r[L - b.size() + i];
        t = subtract ? t - b[i] : b[i] + t;
    }
    return vector_result(r);
}

[[gnu::always_inline]] inline void mul_add_row_body(double* __restrict r, const double* __restrict b, size_t nb,
                                                    double ai) {
    for (size_t j = 0; j < nb; ++j) r[j] = ai * b[j] + r[j];
}

}  // namespace

Result<NdArray> polyadd(const NdArray& a, const NdArray& b) { return add_or_sub(a, b, false); }
Result<NdArray> polysub(const NdArray& a, const NdArray& b) { return add_or_sub(a, b, true); }

Result<NdArray> polymul(const NdArray& an, const NdArray& bn) {
    const Coeffs a = coefficients(an), b = coefficients(bn);
    if (a.empty() && b.empty()) return vector_result({});
    const size_t L = a.size() + b.size() - 1;
    Coeffs r(L, 0.0);
    // Each r[k] takes its products in increasing order of i; zeros are not skipped.
    if (!a.empty() && !b.empty()) {
        const auto mul_add_row = pick_body<&mul_add_row_body>();  // once, for every row
        for (size_t i = 0; i < a.size(); ++i) mul_add_row(r.data() + i, b.data(), b.size(), a[i]);
    }
    return vector_result(r);
}

Result<std::pair<NdArray, NdArray>> polydiv(const NdArray& un, const NdArray& vn) {
    const Coeffs u = coefficients(un), v = coefficients(vn);
    // The Chinese text is the module's own published message, kept word for word: not to be translated.
    if (v.empty() || std::fabs(v[0]) < 1e-300) return value_error("除数多项式不能为零或首项系数为零");
    const double rec = 1.0 / v[0];
    Coeffs w = u;
    Coeffs q;
    size_t rem_start = 0;
    if (u.size() < v.size()) {
        q.assign(1, 0.0);
    } else {
        const size_t m = u.size() - v.size() + 1;
        q.resize(m);
        for (size_t j = 0; j < m; ++j) {
            q[j] = w[j] * rec;
            for (size_t i = 0; i < v.size(); ++i) w[j + i] = w[j + i] - v[i] * q[j];
        }
        rem_start = m;
    }
    // Only the remainder is trimmed: leading values below 1e-14 go while more than one remains.
    size_t first = rem_start;
    if (w.size() - rem_start >= 2)
        while (w.size() - first > 1 && std::fabs(w[first]) < 1e-14) ++first;
    BR_ASSIGN(Array qa, vector_array(q));
    BR_ASSIGN(Array ra, vector_array(Coeffs(w.begin() + (ptrdiff_t)first, w.end())));
    return std::pair<NdArray, NdArray>(NdArray(std::move(qa)), NdArray(std::move(ra)));
}

Result<NdArray> poly_from_roots(const NdArray& roots) {
    const Coeffs w = coefficients(roots);
    Coeffs c(1, 1.0), d;
    c.reserve(w.size() + 1);
    d.reserve(w.size() + 1);
    for (double root : w) {
        const size_t a = c.size();
        d.resize(a + 1);
        d[0] = 0.0 + c[0];
        for (size_t k = 1; k < a; ++k) d[k] = (0.0 - c[k - 1] * root) + c[k];
        d[a] = 0.0 - c[a - 1] * root;
        std::swap(c, d);
    }
    return vector_result(c);
}

}  // namespace brontel::poly
