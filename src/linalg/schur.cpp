#include "linalg/schur.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "linalg/hessenberg_qr.h"

namespace brontel::linalg {
namespace {

constexpr double kUlp = DBL_EPSILON;
// Below this a subdiagonal entry is taken as zero, whatever its neighbours.
constexpr double kSmallNum = DBL_MIN * (3.0 / DBL_EPSILON);
// Francis steps over the whole matrix: two or three per eigenvalue are usual; the bound only
// guards the loop.
constexpr int kMaxSteps = 90;

// sqrt(x² + y²): the plain sum where neither square can overflow or vanish, hypot elsewhere.
double length(double x, double y) {
    const double top = std::fmax(std::fabs(x), std::fabs(y));
    if (top > 0x1p-450 && top < 0x1p450) return std::sqrt(x * x + y * y);
    return std::hypot(x, y);
}

// The reflector I - tau·u·uᵀ, u = (1, v[1], ..., v[nr-1]), that takes (v[0], ..., v[nr-1]) to
// (beta, 0, ...): v[0] becomes beta, the others u's entries; tau = 0 where there is nothing to
// remove.
void reflector(int nr, double (&v)[3], double& tau) {
    double xn = nr == 2 ? std::fabs(v[1]) : length(v[1], v[2]);
    if (xn == 0.0) {
        tau = 0.0;
        return;
    }
    double beta = -std::copysign(length(v[0], xn), v[0]);
    int up = 0;
    if (std::fabs(beta) < DBL_MIN) {  // 1 / (alpha - beta) would overflow: work with v near 1
        double top = 0.0;
        for (int i = 0; i < nr; ++i) top = std::fmax(top, std::fabs(v[i]));
        up = -binary_exponent(top);
        for (int i = 0; i < nr; ++i) v[i] = std::ldexp(v[i], up);
        xn = nr == 2 ? std::fabs(v[1]) : length(v[1], v[2]);
        beta = -std::copysign(length(v[0], xn), v[0]);
    }
    tau = (beta - v[0]) / beta;
    const double f = 1.0 / (v[0] - beta);
    for (int i = 1; i < nr; ++i) v[i] *= f;
    v[0] = std::ldexp(beta, -up);
}

// h = P h P and z = z P for the reflector P of rows and columns k .. k + nr - 1; the rows are
// updated in the columns from `from` on, the columns in the rows up to `to` (exclusive).
void reflect(Mat3& h, Mat3& z, int n, int k, int nr, const double (&v)[3], double tau, int from, int to) {
    if (tau == 0.0) return;
    const double u1 = v[1], u2 = nr == 3 ? v[2] : 0.0;
    const double t1 = tau, t2 = tau * u1, t3 = tau * u2;
    for (int j = from; j < n; ++j) {
        double sum = h[k][j] + u1 * h[k + 1][j];
        if (nr == 3) sum += u2 * h[k + 2][j];
        h[k][j] -= sum * t1;
        h[k + 1][j] -= sum * t2;
        if (nr == 3) h[k + 2][j] -= sum * t3;
    }
    for (int pass = 0; pass < 2; ++pass) {
        Mat3& m = pass == 0 ? h : z;
        const int rows = pass == 0 ? to : n;
        for (int j = 0; j < rows; ++j) {
            double sum = m[j][k] + u1 * m[j][k + 1];
            if (nr == 3) sum += u2 * m[j][k + 2];
            m[j][k] -= sum * t1;
            m[j][k + 1] -= sum * t2;
            if (nr == 3) m[j][k + 2] -= sum * t3;
        }
    }
}

// True when the subdiagonal entry h[k][k-1] can be set to zero: it changes the eigenvalues no
// more than rounding does, relative to the diagonal entries beside it (so that a graded matrix
// keeps its small eigenvalues).
bool negligible(const Mat3& h, int n, int k) {
    const double sub = std::fabs(h[k][k - 1]);
    if (sub <= kSmallNum) return true;
    double tst = std::fabs(h[k - 1][k - 1]) + std::fabs(h[k][k]);
    if (tst == 0.0) {
        if (k >= 2) tst += std::fabs(h[k - 1][k - 2]);
        if (k + 1 < n) tst += std::fabs(h[k + 1][k]);
    }
    if (!(sub <= kUlp * tst)) return false;
    const double up = std::fabs(h[k - 1][k]);
    const double ab = std::fmax(sub, up), ba = std::fmin(sub, up);
    const double dd = std::fabs(h[k - 1][k - 1] - h[k][k]), hk = std::fabs(h[k][k]);
    const double aa = std::fmax(hk, dd), bb = std::fmin(hk, dd);
    const double s = aa + ab;
    return ba * (ab / s) <= std::fmax(kSmallNum, kUlp * (bb * (aa / s)));
}

// One double-shift step on the 3x3 Hessenberg matrix h, its shifts the eigenvalues of the trailing
// 2x2 block (both the one nearer h[2][2] when they are real), or exceptional ones every tenth step
// without a deflation.
void francis_step(Mat3& h, Mat3& z, int its) {
    constexpr int n = 3, i = 2;
    double h11, h12, h21, h22;
    if (its % 10 == 0) {
        const double s = std::fabs(h[1][0]) + std::fabs(h[2][1]);
        h11 = 0.75 * s + (its % 20 == 0 ? h[0][0] : h[2][2]);
        h12 = -0.4375 * s, h21 = s, h22 = h11;
    } else {
        h11 = h[1][1], h12 = h[1][2], h21 = h[2][1], h22 = h[2][2];
    }
    double rt1r, rt1i, rt2r, rt2i;
    francis_shifts(h11, h12, h21, h22, rt1r, rt1i, rt2r, rt2i);
    // The first column of (H - s1)(H - s2), scaled.
    double v[3];
    {
        const double t = std::fabs(h[0][0] - rt2r) + std::fabs(rt2i) + std::fabs(h[1][0]);
        const double h21s = h[1][0] / t;
        v[0] = h21s * h[0][1] + (h[0][0] - rt1r) * ((h[0][0] - rt2r) / t) - rt1i * (rt2i / t);
        v[1] = h21s * (((h[0][0] + h[1][1]) - rt1r) - rt2r);
        v[2] = h21s * h[2][1];
        const double sv = std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
        v[0] /= sv, v[1] /= sv, v[2] /= sv;
    }
    for (int k = 0; k < i; ++k) {
        const int nr = std::min(3, i - k + 1);
        if (k > 0)
            for (int r = 0; r < nr; ++r) v[r] = h[k + r][k - 1];
        double tau;
        reflector(nr, v, tau);
        if (k > 0) {
            h[k][k - 1] = v[0];
            h[k + 1][k - 1] = 0.0;
        }
        reflect(h, z, n, k, nr, v, tau, k, std::min(k + 3, i) + 1);
    }
}

// The standard form of the 2x2 block [[a, b], [c, d]] = R [[a', b'], [c', d']] Rᵀ with
// R = [[cs, -sn], [sn, cs]]: upper triangular where the eigenvalues are real, else equal diagonal
// entries and off-diagonal entries of opposite signs.
void standardize(double& a, double& b, double& c, double& d, double& cs, double& sn) {
    cs = 1.0, sn = 0.0;
    if (c == 0.0) return;
    if (b == 0.0) {
        cs = 0.0, sn = 1.0;
        std::swap(a, d);
        b = -c, c = 0.0;
        return;
    }
    if (a - d == 0.0 && std::signbit(b) != std::signbit(c)) return;
    const double temp = a - d;
    double p = 0.5 * temp;
    const double bcmax = std::fmax(std::fabs(b), std::fabs(c));
    const double bcmis = std::fmin(std::fabs(b), std::fabs(c)) * std::copysign(1.0, b) * std::copysign(1.0, c);
    const double scale = std::fmax(std::fabs(p), bcmax);
    double z = p / scale * p + bcmax / scale * bcmis;
    if (z >= 4.0 * DBL_EPSILON) {  // real eigenvalues, told apart
        z = p + std::copysign(std::sqrt(scale) * std::sqrt(z), p);
        a = d + z;
        d = d - bcmax / z * bcmis;
        const double tau = length(c, z);
        cs = z / tau, sn = c / tau;
        b = b - c, c = 0.0;
        return;
    }
    // A complex pair or real eigenvalues close together: equal diagonal entries first.
    const double sigma = b + c;
    const double tau = length(sigma, temp);
    cs = std::sqrt(0.5 * (1.0 + std::fabs(sigma) / tau));
    sn = -(p / (tau * cs)) * std::copysign(1.0, sigma);
    const double aa = a * cs + b * sn, bb = -a * sn + b * cs, cc = c * cs + d * sn, dd = -c * sn + d * cs;
    a = aa * cs + cc * sn;
    b = bb * cs + dd * sn;
    c = -aa * sn + cc * cs;
    d = -bb * sn + dd * cs;
    const double mid = 0.5 * (a + d);
    a = d = mid;
    if (c == 0.0) return;
    if (b == 0.0) {
        b = -c, c = 0.0;
        const double r = cs;
        cs = -sn, sn = r;
        return;
    }
    if (std::signbit(b) == std::signbit(c)) {  // real after all: triangular
        const double sab = std::sqrt(std::fabs(b)), sac = std::sqrt(std::fabs(c));
        p = std::copysign(sab * sac, c);
        const double t = 1.0 / std::sqrt(std::fabs(b + c));
        a = mid + p, d = mid - p;
        b = b - c, c = 0.0;
        const double cs1 = sab * t, sn1 = sac * t;
        const double r = cs * cs1 - sn * sn1;
        sn = cs * sn1 + sn * cs1;
        cs = r;
    }
}

// The 2x2 block of rows and columns l, l + 1 in standard form, the rest of h and z turned with it.
// A complex pair whose smaller off-diagonal entry is within `real_within` becomes a double real
// eigenvalue: that entry is set to zero (then the block is triangular, turned upper if needed).
void settle_block(SmallSchur& s, int l, double real_within) {
    Mat3 &h = s.t, &z = s.q;
    const int n = s.n, i = l + 1;
    double cs, sn;
    standardize(h[l][l], h[l][i], h[i][l], h[i][i], cs, sn);
    if (h[i][l] != 0.0 && std::fmin(std::fabs(h[l][i]), std::fabs(h[i][l])) <= real_within) {
        if (std::fabs(h[i][l]) <= std::fabs(h[l][i])) {
            h[i][l] = 0.0;
        } else {  // [[a, 0], [c, a]] turned by a right angle into [[a, -c], [0, a]]
            h[l][i] = -h[i][l], h[i][l] = 0.0;
            const double r = cs;
            cs = -sn, sn = r;
        }
    }
    if (h[i][l] != 0.0) s.complex = true;
    // Rows l and l + 1 of the columns after the block, columns l and l + 1 of the rows above it.
    for (int j = i + 1; j < n; ++j) {
        const double x = h[l][j], y = h[i][j];
        h[l][j] = cs * x + sn * y;
        h[i][j] = cs * y - sn * x;
    }
    for (int pass = 0; pass < 2; ++pass) {
        Mat3& m = pass == 0 ? h : z;
        const int rows = pass == 0 ? l : n;
        for (int j = 0; j < rows; ++j) {
            const double x = m[j][l], y = m[j][i];
            m[j][l] = cs * x + sn * y;
            m[j][i] = cs * y - sn * x;
        }
    }
}

}  // namespace

bool small_schur(const Mat3& a, int n, double real_within, SmallSchur& s) {
    s.n = n;
    s.complex = false;
    Mat3 &h = s.t, &z = s.q;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) h[i][j] = i < n && j < n ? a[i][j] : 0.0, z[i][j] = i == j ? 1.0 : 0.0;
    if (n == 3 && h[2][0] != 0.0) {  // Hessenberg form: one reflector of rows and columns 1, 2
        double v[3] = {h[1][0], h[2][0], 0.0}, tau;
        reflector(2, v, tau);
        h[1][0] = v[0], h[2][0] = 0.0;
        // reflect() treats rows and columns k .. k + nr - 1 with k = 1.
        reflect(h, z, n, 1, 2, v, tau, 1, n);
    }
    int steps = 0;
    for (int i = n - 1; i >= 0;) {
        int l = 0;
        for (int its = 1;; ++its) {
            int k = i;
            while (k > 0 && !negligible(h, n, k)) --k;
            l = k;
            if (l > 0) h[l][l - 1] = 0.0;
            if (l >= i - 1) break;
            if (++steps > kMaxSteps) return false;
            francis_step(h, z, its);  // only a 3x3 block gets here
        }
        if (l == i - 1) settle_block(s, l, real_within);
        i = l - 1;
    }
    return true;
}

void schur_eigenvector(const SmallSchur& s, int k, double (&v)[3]) {
    const Mat3 &t = s.t, &q = s.q;
    const int n = s.n;
    double x[3] = {0.0, 0.0, 0.0};
    x[k] = 1.0;
    const double lambda = t[k][k];
    const double smin = std::fmax(kUlp * std::fabs(lambda), kSmallNum);
    for (int i = k - 1; i >= 0; --i) {
        double num = 0.0;
        for (int j = i + 1; j <= k; ++j) num -= t[i][j] * x[j];
        double den = t[i][i] - lambda;
        if (std::fabs(den) < smin) den = smin;
        if (num != 0.0) {
            // Keep the quotient below 2^600: the components found so far shrink together.
            const int e = std::ilogb(num) - std::ilogb(den);
            if (e > 600) {
                for (int j = i + 1; j <= k; ++j) x[j] = std::ldexp(x[j], 600 - e);
                num = std::ldexp(num, 600 - e);
            }
        }
        x[i] = num / den;
    }
    double top = 0.0;
    for (int r = 0; r < n; ++r) {
        double sum = 0.0;
        for (int j = 0; j <= k; ++j) sum += q[r][j] * x[j];
        v[r] = sum;
        top = std::fmax(top, std::fabs(sum));
    }
    double len2 = 0.0;
    for (int r = 0; r < n; ++r) {
        v[r] /= top;
        len2 += v[r] * v[r];
    }
    const double len = std::sqrt(len2);
    for (int r = 0; r < n; ++r) v[r] /= len;
    for (int r = n; r < 3; ++r) v[r] = 0.0;
}

}  // namespace brontel::linalg
