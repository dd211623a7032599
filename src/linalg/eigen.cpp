// eig, eigh and eigvals of a real 2x2 or 3x3 matrix: the quadratic formula, the trigonometric
// solution of the cubic, eigenvectors from the rows of A - λI. Matrices with complex eigenvalues
// are refused. Where the formulas would divide zero by zero for a matrix without NaN (a multiple
// of the identity, a degenerate eigenspace), the limiting values are returned instead.
#include <cmath>

#include "linalg/linalg.h"
#include "linalg/small.h"

namespace brontel::linalg {
namespace {

struct Texts {
    const char* square;
    const char* size;
    const char* complex;
};
constexpr Texts kEig = {"eig requires a square matrix", "eig only supports 2x2 and 3x3 matrices",
                        "eig does not support complex eigenvalues"};
constexpr Texts kEigh = {"eigh requires a square matrix", "eigh only supports 2x2 and 3x3 matrices",
                         "eig does not support complex eigenvalues"};
constexpr Texts kEigvals = {"eigvals requires a square matrix", "eigvals only supports 2x2 and 3x3 matrices",
                            "eigvals does not support complex eigenvalues"};

Result<int> square_size(const NdArray& a, const Texts& t) {
    int64_t n = 0;
    if (!square(a.data, n)) return value_error(t.square);
    if (n != 2 && n != 3) return value_error(t.size);
    return (int)n;
}

// w[0] >= w[1]; the radicand is not negative once the complex test has passed.
void quadratic_eigenvalues(const Mat3& m, double (&w)[3]) {
    const double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
    const double tr = d + a;
    const double s = std::sqrt((d * a - c * b) * -4.0 + tr * tr);
    w[0] = (tr + s) * 0.5;
    w[1] = (tr - s) * 0.5;
}

// A unit vector orthogonal to the largest non-zero row of the n x n matrix r (the rows of A - λI),
// the k-th coordinate vector with its component along that row removed (or the coordinate vector
// farthest from the row, when the k-th lies close to it); the k-th coordinate vector itself when
// r is zero. Every vector orthogonal to a row of a matrix of rank 1 is in its null space.
void orthogonal_to_rows(const Mat3& r, int n, int k, double (&v)[3]) {
    int best = -1;
    double best_size = 0.0;
    for (int i = 0; i < n; ++i) {
        double size = 0.0;
        for (int j = 0; j < n; ++j) size = std::fmax(size, std::fabs(r[i][j]));
        if (size > best_size) best = i, best_size = size;
    }
    for (int j = 0; j < 3; ++j) v[j] = 0.0;
    if (best < 0) {
        v[k] = 1.0;
        return;
    }
    double u[3] = {}, len2 = 0.0;
    for (int j = 0; j < n; ++j) u[j] = r[best][j] / best_size;  // scaled first: no underflow
    for (int j = 0; j < n; ++j) len2 += u[j] * u[j];
    const double len = std::sqrt(len2);
    for (int j = 0; j < n; ++j) u[j] /= len;
    int e = k;
    if (u[k] * u[k] > 0.5) {
        for (int j = 0; j < n; ++j)
            if (std::fabs(u[j]) < std::fabs(u[e])) e = j;
    }
    double norm2 = 0.0;
    for (int j = 0; j < n; ++j) {
        v[j] = (j == e ? 1.0 : 0.0) - u[e] * u[j];
        norm2 += v[j] * v[j];
    }
    const double norm = std::sqrt(norm2);
    for (int j = 0; j < n; ++j) v[j] /= norm;
}

// Rows of A - λI.
void shifted(const Mat3& a, int n, double lambda, Mat3& r) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r[i][j] = i == j ? a[i][j] - lambda : a[i][j];
}

void eigenvector2(const Mat3& m, double lambda, int k, double (&v)[3]) {
    const double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
    double x, y;
    if (std::fabs(b) > 1e-12 || std::fabs(lambda - a) > 1e-12) {
        x = b, y = lambda - a;
    } else {
        x = lambda - d, y = c;
    }
    const double len = std::sqrt(x * x + y * y);
    if (len == 0.0) {
        Mat3 r;
        shifted(m, 2, lambda, r);
        orthogonal_to_rows(r, 2, k, v);
        return;
    }
    v[0] = x / len, v[1] = y / len, v[2] = 0.0;
}

void cross(const double* u, const double* z, double (&o)[3]) {
    o[0] = u[1] * z[2] - u[2] * z[1];
    o[1] = u[2] * z[0] - u[0] * z[2];
    o[2] = u[0] * z[1] - u[1] * z[0];
}
double length3(const double (&v)[3]) { return std::sqrt((v[1] * v[1] + v[0] * v[0]) + v[2] * v[2]); }

void eigenvector3(const Mat3& m, double lambda, int k, double (&v)[3]) {
    Mat3 r;
    shifted(m, 3, lambda, r);
    double c[3];
    cross(r[0], r[1], c);
    double len = length3(c);
    if (!(len > 1e-12)) {
        cross(r[0], r[2], c);
        len = length3(c);
        if (!(len > 1e-12)) {
            cross(r[1], r[2], c);
            len = length3(c);
        }
    }
    if (len == 0.0) {
        orthogonal_to_rows(r, 3, k, v);
        return;
    }
    for (int j = 0; j < 3; ++j) v[j] = c[j] / len;
}

// A matrix whose largest entry is beyond 2^300 or below 2^-300 is taken times 2^-e (its
// eigenvalues times 2^-e, its eigenvectors the same), so that the products of the formulas neither
// overflow (NaN eigenvalues) nor vanish (a double eigenvalue for two distinct ones); e is returned.
int scale_into_range(Mat3& m, int n) {
    const int e = range_exponent(m, n);
    if (e != 0) scale_by_power_of_two(m, n, -e, m);
    return e;
}

Result<std::pair<NdArray, NdArray>> eig_small(const NdArray& a) {
    BR_ASSIGN(int n, square_size(a, kEig));
    Mat3 m;
    read_square(a.data, n, m);
    const int e = scale_into_range(m, n);
    double w[3];
    if (n == 2) {
        // (a·d − c·b)·4 > (a + d)²
        if ((m[0][0] * m[1][1] - m[1][0] * m[0][1]) * 4.0 > (m[0][0] + m[1][1]) * (m[0][0] + m[1][1]))
            return value_error(kEig.complex);
        quadratic_eigenvalues(m, w);
    } else if (!cubic_eigenvalues(m, w)) {
        return value_error(kEig.complex);
    }
    Mat3 vectors = {};
    for (int k = 0; k < n; ++k) {
        double v[3];
        if (n == 2) eigenvector2(m, w[k], k, v);
        else eigenvector3(m, w[k], k, v);
        for (int i = 0; i < n; ++i) vectors[i][k] = v[i];
    }
    if (e != 0)
        for (int k = 0; k < n; ++k) w[k] = std::ldexp(w[k], e);
    const int64_t wshape[1] = {n};
    BR_ASSIGN(Array values, Array::from_values(wshape, std::span<const double>(w, (size_t)n)));
    BR_ASSIGN(Array vecs, array_of(vectors, n, n));
    return std::pair<NdArray, NdArray>(NdArray(std::move(values)), NdArray(std::move(vecs)));
}

}  // namespace

bool cubic_eigenvalues(const Mat3& a, double (&w)[3]) {
    const double tr = (a[0][0] + a[1][1]) + a[2][2];
    const double c2 = ((a[0][0] * a[1][1] - a[0][1] * a[1][0]) + (a[0][0] * a[2][2] - a[0][2] * a[2][0])) +
                      (a[1][1] * a[2][2] - a[1][2] * a[2][1]);
    const double det = a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]) +
                       (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]));
    const double p = c2 + (tr * tr) / -3.0;
    const double q = ((tr * (2.0 * tr * tr)) / -27.0 - (tr * c2) / -3.0) - det;
    const double disc = (p * p * p) / 27.0 + 0.25 * (q * q);
    if (disc > 1e-10) return false;  // a NaN discriminant passes
    const double m = tr / -3.0;
    if (p >= 0.0) {  // a triple root (or complex roots too close to tell): r would be 0 or NaN
        w[0] = w[1] = w[2] = -m;
        return true;
    }
    const double r = std::sqrt(p / -3.0);
    // q = 0 gives t = 0 also when r³ underflows to 0.
    double t = q == 0.0 ? 0.0 : -q / (2.0 * (r * r * r));
    if (t < -1.0) t = -1.0;
    if (t > 1.0) t = 1.0;
    const double phi = std::acos(t);
    w[0] = (2.0 * r) * std::cos(phi / 3.0) - m;
    w[1] = (2.0 * r) * std::cos(phi / 3.0 - 2.0943951023931953) - m;
    w[2] = (2.0 * r) * std::cos(phi / 3.0 - 4.1887902047863905) - m;
    return true;
}

Result<std::pair<NdArray, NdArray>> eig(const NdArray& a) { return eig_small(a); }

// No test or use of symmetry: the whole matrix is read, as eig reads it.
Result<std::pair<NdArray, NdArray>> eigh(const NdArray& a) {
    BR_TRY(square_size(a, kEigh));
    return eig_small(a);
}

Result<NdArray> eigvals(const NdArray& a) {
    BR_ASSIGN(int n, square_size(a, kEigvals));
    Mat3 m;
    read_square(a.data, n, m);
    const int e = scale_into_range(m, n);
    double w[3];
    if (n == 2) {
        const double ma = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
        if ((d * ma - c * b) * -4.0 + (d + ma) * (d + ma) < 0.0) return value_error(kEigvals.complex);
        quadratic_eigenvalues(m, w);
    } else if (!cubic_eigenvalues(m, w)) {
        return value_error(kEigvals.complex);
    }
    if (e != 0)
        for (int k = 0; k < n; ++k) w[k] = std::ldexp(w[k], e);
    const int64_t shape[1] = {n};
    BR_ASSIGN(Array values, Array::from_values(shape, std::span<const double>(w, (size_t)n)));
    return NdArray(std::move(values));
}

}  // namespace brontel::linalg
