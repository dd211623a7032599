// svd, svdvals and qr of small real matrices in closed form: singular values from the eigenvalues
// of the Gram matrix AᵀA, QR by classical Gram-Schmidt. Singular and rank-deficient matrices get
// limiting values instead of NaN: a Gram eigenvalue that rounding made negative counts as 0, a
// zero singular value gets the left vector that completes the basis, a zero column of R gets a
// column of Q orthogonal to the earlier ones.
#include <cmath>
#include <tuple>

#include "linalg/linalg.h"
#include "linalg/small.h"

namespace brontel::linalg {
namespace {

double clamp_zero(double x) { return x < 0.0 ? 0.0 : x; }  // NaN stays NaN

// The Gram matrix of a 2x2 matrix and the root of its eigenvalue discriminant.
struct Gram2 {
    double g00, g11, j, t, s;
};
Gram2 gram2(double a, double b, double c, double d) {
    Gram2 g;
    g.g00 = c * c + a * a;
    g.g11 = d * d + b * b;
    g.j = a * b + d * c;
    g.t = g.g00 + g.g11;
    g.s = std::sqrt(clamp_zero((g.g11 * g.g00 - g.j * g.j) * -4.0 + g.t * g.t));
    return g;
}

struct Vec2 {
    double x, y;
};
Vec2 unit(Vec2 v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y);
    return {v.x / len, v.y / len};
}

// u = A·v / σ, then made of unit length; nullopt-like `false` when σ or A·v is zero.
bool left_vector(double a, double b, double c, double d, Vec2 v, double sigma, Vec2& u) {
    if (sigma == 0.0) return false;
    const Vec2 w = {(a * v.x + b * v.y) / sigma, (c * v.x + d * v.y) / sigma};
    if (w.x * w.x + w.y * w.y == 0.0) return false;
    u = unit(w);
    return true;
}

Result<Array> matrix2(double m00, double m01, double m10, double m11) {
    const double values[4] = {m00, m01, m10, m11};
    const int64_t shape[2] = {2, 2};
    return Array::from_values(shape, values);
}

}  // namespace

Result<std::tuple<NdArray, NdArray, NdArray>> svd(const NdArray& x) {
    if (x.ndim() != 2 || x.shape()[0] != 2 || x.shape()[1] != 2) return value_error("svd only supports 2x2 matrices");
    const double a = at2(x.data, 0, 0), b = at2(x.data, 0, 1), c = at2(x.data, 1, 0), d = at2(x.data, 1, 1);
    const Gram2 g = gram2(a, b, c, d);
    const double l2 = (g.t - g.s) * 0.5, l1 = (g.t + g.s) * 0.5;
    const double s2 = std::sqrt(clamp_zero(l2)), s1 = std::sqrt(clamp_zero(l1));
    Vec2 v1, v2;
    if (std::fabs(g.j) > 1e-12) {
        v1 = unit({g.j, l1 - g.g00});
        v2 = unit({g.j, l2 - g.g00});
    } else if (g.g00 >= g.g11) {
        v1 = {1.0, 0.0}, v2 = {0.0, 1.0};
    } else {
        v1 = {0.0, 1.0}, v2 = {1.0, 0.0};
    }
    Vec2 u1 = {1.0, 0.0}, u2;
    left_vector(a, b, c, d, v1, s1, u1);
    if (!left_vector(a, b, c, d, v2, s2, u2)) u2 = {0.0 - u1.y, u1.x};  // +0.0 where u1.y is 0
    BR_ASSIGN(Array u, matrix2(u1.x, u2.x, u1.y, u2.y));
    BR_ASSIGN(Array s, matrix2(s1, 0.0, 0.0, s2));
    BR_ASSIGN(Array vt, matrix2(v1.x, v1.y, v2.x, v2.y));
    return std::tuple<NdArray, NdArray, NdArray>(NdArray(std::move(u)), NdArray(std::move(s)), NdArray(std::move(vt)));
}

Result<NdArray> svdvals(const NdArray& x) {
    if (x.ndim() != 2) return value_error("svdvals requires a 2D array");
    const int64_t r = x.shape()[0], c = x.shape()[1];
    if (r != c || (r != 2 && r != 3)) return value_error("svdvals only supports 2x2 and 3x3 matrices");
    double sv[3];
    if (r == 2) {
        const Gram2 g = gram2(at2(x.data, 0, 0), at2(x.data, 0, 1), at2(x.data, 1, 0), at2(x.data, 1, 1));
        sv[0] = std::sqrt(clamp_zero((g.t + g.s) * 0.5));
        sv[1] = std::sqrt(clamp_zero((g.t - g.s) * 0.5));
    } else {
        Mat3 a, gram;
        read_square(x.data, 3, a);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) gram[i][j] = (a[0][i] * a[0][j] + a[1][i] * a[1][j]) + a[2][i] * a[2][j];
        double w[3];
        if (!cubic_eigenvalues(gram, w)) return value_error("svdvals does not support complex singular values");
        for (int i = 0; i < 3; ++i) sv[i] = std::sqrt(clamp_zero(w[i]));
    }
    const int64_t shape[1] = {r};
    BR_ASSIGN(Array out, Array::from_values(shape, std::span<const double>(sv, (size_t)r)));
    return NdArray(std::move(out));
}

namespace {

// A unit vector orthogonal to q[0 .. j-1]: of the coordinate vectors, the one that keeps the most
// after the projections are removed (twice, for accuracy), normalised.
void complete_basis(const Mat3& q, int n, int j, double (&out)[3]) {
    double best = -1.0;
    for (int e = 0; e < n; ++e) {
        double v[3] = {};
        v[e] = 1.0;
        for (int pass = 0; pass < 2; ++pass)
            for (int k = 0; k < j; ++k) {
                double p = 0.0;
                for (int i = 0; i < n; ++i) p += v[i] * q[i][k];
                for (int i = 0; i < n; ++i) v[i] -= p * q[i][k];
            }
        double len2 = 0.0;
        for (int i = 0; i < n; ++i) len2 += v[i] * v[i];
        if (len2 > best) {
            best = len2;
            const double len = std::sqrt(len2);
            for (int i = 0; i < n; ++i) out[i] = v[i] / len;
        }
    }
}

}  // namespace

Result<std::pair<NdArray, NdArray>> qr(const NdArray& x) {
    if (x.ndim() != 2) return value_error("qr requires a 2D array");
    const int64_t rows = x.shape()[0], cols = x.shape()[1];
    if (rows != cols || (rows != 2 && rows != 3)) return value_error("qr only supports 2x2 and 3x3 matrices");
    const int n = (int)rows;
    Mat3 a, q = {}, r = {};
    read_square(x.data, n, a);
    for (int j = 0; j < n; ++j) {
        double v[3];
        for (int i = 0; i < n; ++i) v[i] = a[i][j];
        // Projections of the column as read from A, not of the partly reduced v.
        for (int k = 0; k < j; ++k) {
            double p = a[0][j] * q[0][k];
            for (int i = 1; i < n; ++i) p = p + a[i][j] * q[i][k];
            r[k][j] = p;
            for (int i = 0; i < n; ++i) v[i] = v[i] - q[i][k] * p;
        }
        double len2 = v[0] * v[0];
        for (int i = 1; i < n; ++i) len2 = len2 + v[i] * v[i];
        r[j][j] = std::sqrt(len2);
        if (r[j][j] == 0.0) {
            double e[3];
            complete_basis(q, n, j, e);
            for (int i = 0; i < n; ++i) q[i][j] = e[i];
        } else {
            for (int i = 0; i < n; ++i) q[i][j] = v[i] / r[j][j];
        }
    }
    BR_ASSIGN(Array qa, array_of(q, n, n));
    BR_ASSIGN(Array ra, array_of(r, n, n));
    return std::pair<NdArray, NdArray>(NdArray(std::move(qa)), NdArray(std::move(ra)));
}

}  // namespace brontel::linalg
