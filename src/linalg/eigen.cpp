// eig, eigh and eigvals of a real 2x2 or 3x3 matrix: the quadratic formula, the trigonometric
// solution of the cubic, eigenvectors from the rows of A - λI. Matrices with complex eigenvalues
// are refused. Where the formulas would divide zero by zero for a matrix without NaN (a multiple
// of the identity, a degenerate eigenspace), the limiting values are returned instead.
//
// The eigenvalues are as accurate as the matrix allows, within a few units of eps·‖A‖, and each
// one within a few units in its last place where the entries determine it that closely (a
// diagonal or graded symmetric matrix): the quadratic's smaller root is det / larger root, its
// discriminant ((a - d)/2)² + bc has no cancellation for bc >= 0, and the cubic's roots are
// refined where a cheap test finds cancellation in the formula.
#include <cfloat>
#include <cmath>
#include <utility>

#include "linalg/linalg.h"
#include "linalg/schur.h"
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

// Eigenvalues of the 2x2 matrix in m, w[0] >= w[1]; false when they are complex (a NaN
// discriminant passes). The discriminant ((a - d)/2)² + bc and the determinant ad - bc are each
// formed from the exact products (fused multiply-adds and the low part of bc), so that they keep
// their digits where their terms cancel; the root of larger magnitude takes no cancellation, the
// other is det / that root.
bool quadratic_eigenvalues(const Mat3& m, double (&w)[3]) {
    const double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
    const double h = (a - d) * 0.5, mid = (a + d) * 0.5;
    const double bc = b * c, bc_low = std::fma(b, c, -bc);  // bc = bc + bc_low exactly
    const double disc = std::fma(h, h, bc) + bc_low;
    if (disc < 0.0) return false;
    const double s = std::sqrt(disc);
    const double det = std::fma(a, d, -bc) - bc_low;
    const double big = mid >= 0.0 ? mid + s : mid - s;
    const double other = big == 0.0 ? 0.0 : det / big;
    if (other > big) {
        w[0] = other, w[1] = big;
    } else {
        w[0] = big, w[1] = other;
    }
    return true;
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

// (b, λ - a) where |b| or |λ - a| exceeds 1e-12, else (λ - d, c): each orthogonal to a row of
// A - λI. Where the other one is more than twice as long (the first lost most of its length to
// cancellation, as λ - a does for an eigenvalue that rounds to a), that one is taken instead,
// turned to point the same way.
void eigenvector2(const Mat3& m, double lambda, int k, double (&v)[3]) {
    const double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
    const double p[2] = {b, lambda - a}, q[2] = {lambda - d, c};
    const bool first = std::fabs(b) > 1e-12 || std::fabs(lambda - a) > 1e-12;
    const double* pick = first ? p : q;
    const double* other = first ? q : p;
    double x = pick[0], y = pick[1];
    const double pick2 = x * x + y * y, other2 = other[0] * other[0] + other[1] * other[1];
    if (other2 > 4.0 * pick2) {
        const double sign = other[0] * x + other[1] * y < 0.0 ? -1.0 : 1.0;
        x = sign * other[0], y = sign * other[1];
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
// The cross products r0 × r1, r0 × r2 and r1 × r2 of the rows of r, and their squared lengths
// ((y² + x²) + z²).
void row_cross_products(const Mat3& r, double (&c)[3][3], double (&len2)[3]) {
    cross(r[0], r[1], c[0]);
    cross(r[0], r[2], c[1]);
    cross(r[1], r[2], c[2]);
    for (int i = 0; i < 3; ++i) len2[i] = (c[i][1] * c[i][1] + c[i][0] * c[i][0]) + c[i][2] * c[i][2];
}
// The index of the largest of three (the first of equal ones; 0 when all are NaN).
int longest(const double (&len2)[3]) {
    int best = 0;
    if (len2[1] > len2[best]) best = 1;
    if (len2[2] > len2[best]) best = 2;
    return best;
}

// The cross products r0 × r1, r0 × r2, r1 × r2 of the rows of A - λI, the first of the first two
// longer than 1e-12 taken (else the third). Where a longer one exists at least twice its length
// (the rows of the pick nearly parallel, so that rounding tilts their product), the longest is
// taken instead, turned to point the same way as the pick.
void eigenvector3(const Mat3& m, double lambda, int k, double (&v)[3]) {
    Mat3 r;
    shifted(m, 3, lambda, r);
    double c[3][3], len2[3];
    row_cross_products(r, c, len2);
    const int pick = len2[0] > 1e-24 ? 0 : len2[1] > 1e-24 ? 1 : 2;
    const int best = longest(len2);
    double sign = 1.0;
    int take = pick;
    if (len2[best] > 4.0 * len2[pick]) {
        take = best;
        const double along = (c[best][0] * c[pick][0] + c[best][1] * c[pick][1]) + c[best][2] * c[pick][2];
        if (along < 0.0) sign = -1.0;
    }
    const double len = std::sqrt(len2[take]);
    if (len == 0.0) {
        orthogonal_to_rows(r, 3, k, v);
        return;
    }
    for (int j = 0; j < 3; ++j) v[j] = sign * c[take][j] / len;
}

}  // namespace

namespace {

// det(A - λI) by elimination with partial pivoting: the determinant of a matrix within a few units
// of eps·‖A - λI‖ of A - λI, however the terms of the cofactor expansion would cancel.
double shifted_determinant(const Mat3& a, double lambda) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = i == j ? a[i][j] - lambda : a[i][j];
    double sign = 1.0;
    int p = 0;
    if (std::fabs(m[1][0]) > std::fabs(m[p][0])) p = 1;
    if (std::fabs(m[2][0]) > std::fabs(m[p][0])) p = 2;
    if (m[p][0] == 0.0) return 0.0;  // a zero column
    if (p != 0) {
        for (int j = 0; j < 3; ++j) std::swap(m[0][j], m[p][j]);
        sign = -sign;
    }
    const double l1 = m[1][0] / m[0][0], l2 = m[2][0] / m[0][0];
    double u11 = m[1][1] - l1 * m[0][1], u12 = m[1][2] - l1 * m[0][2];
    double u21 = m[2][1] - l2 * m[0][1], u22 = m[2][2] - l2 * m[0][2];
    if (std::fabs(u21) > std::fabs(u11)) {
        std::swap(u11, u21);
        std::swap(u12, u22);
        sign = -sign;
    }
    if (u11 == 0.0) return 0.0;
    return sign * m[0][0] * (u11 * (u22 - (u21 / u11) * u12));
}

// The eigenvalues of a symmetric 3x3 matrix by Jacobi rotations, until every off-diagonal entry is
// below eps times the geometric mean of its two diagonal entries: each eigenvalue then comes out
// within a few units in its last place wherever the entries determine it that closely.
void jacobi_eigenvalues(const Mat3& a, double (&w)[3]) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = a[i][j];
    static constexpr int kPairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};  // p, q and the third index
    // Convergence is quadratic: a few sweeps; the bound only guards the loop.
    for (int sweep = 0; sweep < 32; ++sweep) {
        bool rotated = false;
        for (const auto& pq : kPairs) {
            const int p = pq[0], q = pq[1], r = pq[2];
            const double apq = m[p][q];
            // |apq| <= eps·sqrt(|app|·|aqq|), squared (the scaled entries keep the squares in range)
            if (!(apq * apq > (DBL_EPSILON * DBL_EPSILON) * std::fabs(m[p][p] * m[q][q]))) continue;
            const double zeta = (m[q][q] - m[p][p]) / (2.0 * apq);
            const double az = std::fabs(zeta);
            // 1 / (|ζ| + sqrt(1 + ζ²)), as 1 / 2|ζ| where ζ² would overflow
            const double t = std::copysign(az > 1e150 ? 0.5 / az : 1.0 / (az + std::sqrt(1.0 + zeta * zeta)), zeta);
            const double c = 1.0 / std::sqrt(1.0 + t * t), s = c * t;
            m[p][p] -= t * apq;
            m[q][q] += t * apq;
            m[p][q] = m[q][p] = 0.0;
            const double rp = m[r][p], rq = m[r][q];
            m[r][p] = m[p][r] = c * rp - s * rq;
            m[r][q] = m[q][r] = s * rp + c * rq;
            rotated = true;
        }
        if (!rotated) break;
    }
    for (int k = 0; k < 3; ++k) w[k] = m[k][k];
}

void sort_descending(double (&w)[3], int n);

// Newton steps on det(A - λI) (shifted_determinant) from the roots of w, all three at a time,
// each with the slope of the cubic through the other two: false, w unchanged, unless they converge
// in a few steps that stay within a quarter of each root's distance to the others (close roots
// are left to the caller). A step of δk leaves an error of about δk · max|δj| / distance (the
// error of that slope): below a unit in the last place, the roots are taken without another step.
bool newton_eigenvalues(const Mat3& a, double (&w)[3]) {
    double z[3] = {w[0], w[1], w[2]}, reach[3];
    for (int k = 0; k < 3; ++k)
        reach[k] = 0.25 * std::fmin(std::fabs(w[k] - w[(k + 1) % 3]), std::fabs(w[k] - w[(k + 2) % 3]));
    for (int it = 0; it < 4; ++it) {
        double step[3], largest = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double o1 = z[(k + 1) % 3], o2 = z[(k + 2) % 3];
            // det(A - λI) = -(λ - λk)(λ - o1)(λ - o2)
            step[k] = shifted_determinant(a, z[k]) / ((z[k] - o1) * (z[k] - o2));
            if (!(std::fabs(z[k] + step[k] - w[k]) < reach[k])) return false;  // also NaN
            largest = std::fmax(largest, std::fabs(step[k]));
        }
        bool done = true;
        for (int k = 0; k < 3; ++k) {
            z[k] += step[k];
            if (std::fabs(step[k]) * largest > DBL_EPSILON * std::fabs(z[k]) * reach[k]) done = false;
        }
        if (done) {
            for (int k = 0; k < 3; ++k) w[k] = z[k];
            sort_descending(w, 3);
            return true;
        }
    }
    return false;
}

// w in descending order (NaN last).
void sort_descending(double (&w)[3], int n) {
    for (int k = 1; k < n; ++k)
        for (int j = k; j > 0 && (w[j] > w[j - 1] || (w[j - 1] != w[j - 1] && w[j] == w[j])); --j)
            std::swap(w[j], w[j - 1]);
}

// Refined eigenvalues of a 3x3 matrix that is not symmetric, from the roots w of the cubic: the
// root farthest from the other two, by Newton steps on det(A - λI) (shifted_determinant), is
// deflated from A by the reflection that takes its eigenvector to the first axis; the other two
// are the eigenvalues of the remaining 2x2 block. false when that block has a complex pair farther
// from the real axis than rounding moves a double root; a pair closer to it counts as a double
// root, their common real part.
bool deflated_eigenvalues(const Mat3& a, double (&w)[3]) {
    const int k = w[0] - w[1] >= w[1] - w[2] ? 0 : 2;
    const double o1 = w[1], o2 = w[2 - k];  // the other two roots
    double lambda = w[k];
    for (int it = 0; it < 8; ++it) {
        const double f = shifted_determinant(a, lambda);
        // det(A - λI) = -(λ - λk)(λ - o1)(λ - o2)
        const double g = (lambda - o1) * (lambda - o2);
        const double step = f / g;
        if (!(std::fabs(step) < std::fabs(w[0] - w[2]))) break;  // also for g = 0 and NaN
        lambda += step;
        if (!(std::fabs(step) > 2.0 * DBL_EPSILON * std::fabs(lambda))) break;
    }
    // The eigenvector: the longest of the three cross products of rows of A - λI (the one that
    // lost the least to cancellation).
    Mat3 r;
    shifted(a, 3, lambda, r);
    double c[3][3], len2[3], x[3];
    row_cross_products(r, c, len2);
    const int best = longest(len2);
    if (len2[best] == 0.0) {
        orthogonal_to_rows(r, 3, 0, x);
    } else {
        const double len = std::sqrt(len2[best]);
        for (int l = 0; l < 3; ++l) x[l] = c[best][l] / len;
    }
    // H = I - 2vvᵀ/vᵀv with Hx = -sign(x0) e0; B = HAH without its first row and column.
    double v[3] = {x[0] + std::copysign(1.0, x[0]), x[1], x[2]};
    const double f = 2.0 / (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    Mat3 ha;  // HA
    for (int j = 0; j < 3; ++j) {
        const double d = (v[0] * a[0][j] + v[1] * a[1][j]) + v[2] * a[2][j];
        for (int i = 0; i < 3; ++i) ha[i][j] = a[i][j] - f * v[i] * d;
    }
    Mat3 b = {};
    for (int i = 1; i < 3; ++i) {
        const double d = (ha[i][0] * v[0] + ha[i][1] * v[1]) + ha[i][2] * v[2];
        for (int j = 1; j < 3; ++j) b[i - 1][j - 1] = ha[i][j] - f * d * v[j];
    }
    double u[3];
    if (!quadratic_eigenvalues(b, u)) {
        // (imaginary part)² = -(((b00 - b11)/2)² + b01·b10)
        // The block is within about eps·‖A‖ = d of the exact one, which moves a double root off the
        // real axis by up to sqrt(d·‖B‖): a pair farther from it is complex.
        const double h = (b[0][0] - b[1][1]) * 0.5, d = 64.0 * DBL_EPSILON * largest_magnitude(a, 3);
        if (-(h * h + b[0][1] * b[1][0]) > d * (largest_magnitude(b, 2) + d)) return false;
        u[0] = u[1] = (b[0][0] + b[1][1]) * 0.5;
    }
    w[0] = lambda, w[1] = u[0], w[2] = u[1];
    sort_descending(w, 3);
    return true;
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
    const double trabs = (std::fabs(a[0][0]) + std::fabs(a[1][1])) + std::fabs(a[2][2]);
    const double c2abs = ((std::fabs(a[0][0] * a[1][1]) + std::fabs(a[0][1] * a[1][0])) +
                          (std::fabs(a[0][0] * a[2][2]) + std::fabs(a[0][2] * a[2][0]))) +
                         (std::fabs(a[1][1] * a[2][2]) + std::fabs(a[1][2] * a[2][1]));
    const double detabs =
        std::fabs(a[0][2]) * (std::fabs(a[1][0] * a[2][1]) + std::fabs(a[1][1] * a[2][0])) +
        (std::fabs(a[0][0]) * (std::fabs(a[1][1] * a[2][2]) + std::fabs(a[1][2] * a[2][1])) +
         std::fabs(a[0][1]) * (std::fabs(a[1][0] * a[2][2]) + std::fabs(a[1][2] * a[2][0])));
    bool refine = false;
    if (disc > 0.0) {  // a NaN discriminant passes
        // A symmetric matrix has real eigenvalues, however rounding moves the discriminant of a
        // matrix of large entries past the threshold.
        const bool symmetric = a[0][1] == a[1][0] && a[0][2] == a[2][0] && a[1][2] == a[2][1];
        if (symmetric && disc > 1e-10) {
            jacobi_eigenvalues(a, w);
            sort_descending(w, 3);
            return true;
        }
        // A bound on the rounding of the discriminant, from that of p and q (in units of eps):
        // beyond 8 times it the roots are complex, whatever the scale of the matrix; past the
        // fixed threshold but within it, they are told apart by the refinement below, which finds
        // a complex pair where there is one.
        const double tr2 = trabs * trabs;
        const double dp = 2.0 * (c2abs + tr2 / 3.0), dq = 2.0 * ((2.0 * tr2 * trabs) / 27.0 + trabs * c2abs / 3.0 + detabs);
        const double noise = DBL_EPSILON * ((p * p / 9.0) * dp + 0.5 * std::fabs(q) * dq + disc);
        if (!symmetric && disc > 8.0 * noise) return false;
        if (disc > 1e-10) refine = true;
    }
    const double m = tr / -3.0;
    double r = 0.0;
    if (p >= 0.0) {  // a triple root (or complex roots too close to tell): r would be 0 or NaN
        w[0] = w[1] = w[2] = -m;
    } else {
        r = std::sqrt(p / -3.0);
        // q = 0 gives t = 0 also when r³ underflows to 0.
        double t = q == 0.0 ? 0.0 : -q / (2.0 * (r * r * r));
        if (t < -1.0) t = -1.0;
        if (t > 1.0) t = 1.0;
        const double phi = std::acos(t);
        w[0] = (2.0 * r) * std::cos(phi / 3.0) - m;
        w[1] = (2.0 * r) * std::cos(phi / 3.0 - 2.0943951023931953) - m;
        w[2] = (2.0 * r) * std::cos(phi / 3.0 - 4.1887902047863905) - m;
    }
    // A first-order bound on the error of each root, in units of eps: the rounding of the
    // formula, its growth where roots lie close (acos near ±1), and the rounding of the
    // coefficients (at most the sums of the magnitudes of their terms) over the slope of the cubic.
    const double s = 2.0 * r + std::fabs(m);
    const double g01 = w[0] - w[1], g12 = w[1] - w[2];
    const double gap = std::fmin(g01, g12);
    for (int k = 0; k < 3; ++k) {
        const double x = std::fabs(w[k]);
        const double slope = std::fabs(k == 0 ? g01 * (w[0] - w[2]) : k == 1 ? g01 * g12 : g12 * (w[0] - w[2]));
        const double bound = 4.0 * s + s * s / gap + ((trabs * x + 2.0 * c2abs) * x + 3.0 * detabs) / slope;
        // More than 8 units in the last place of the root; not for NaN.
        if (bound > 8.0 * x) refine = true;
    }
    if (!refine) return true;
    if (newton_eigenvalues(a, w)) return true;
    if (a[0][1] == a[1][0] && a[0][2] == a[2][0] && a[1][2] == a[2][1]) {
        jacobi_eigenvalues(a, w);
        sort_descending(w, 3);
    } else {
        return deflated_eigenvalues(a, w);
    }
    return true;
}

namespace {

// Tolerances in units of eps·‖A‖ (Frobenius). A closed-form eigenvalue is kept where it lies within
// kNear of the Schur form's and a vector of its closed form certifies it, |Av - λv| <= kCertify;
// a closed-form eigenvector is kept where |Av - λv| <= kVector. Where the formulas do not cancel
// they stay within a few units, so simple matrices keep their exact values. A complex pair of the
// Schur form is real where an entry of T within kNear makes it so.
constexpr double kNear = 8.0, kCertify = 4.0, kVector = 8.0;

// The Frobenius norm of a matrix brought into range (its largest entry within 2^-300 .. 2^300).
double frobenius(const Mat3& m, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) sum += m[i][j] * m[i][j];
    return std::sqrt(sum);
}

bool symmetric(const Mat3& a, int n) {
    return a[0][1] == a[1][0] && (n == 2 || (a[0][2] == a[2][0] && a[1][2] == a[2][1]));
}

// |(A - λI) v|.
double residual(const Mat3& a, int n, double lambda, const double (&v)[3]) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double r = -lambda * v[i];
        for (int j = 0; j < n; ++j) r += a[i][j] * v[j];
        sum += r * r;
    }
    return std::sqrt(sum);
}

// The eigenvalues on the diagonal of a triangular Schur form, largest first, and where each stands.
void schur_values(const SmallSchur& s, double (&w)[3], int (&at)[3]) {
    for (int k = 0; k < s.n; ++k) w[k] = s.t[k][k], at[k] = k;
    for (int k = 1; k < s.n; ++k)
        for (int j = k; j > 0 && w[j] > w[j - 1]; --j) std::swap(w[j], w[j - 1]), std::swap(at[j], at[j - 1]);
}

// True when μ may be a triple eigenvalue of a matrix within a few units of `within` of A, as for a
// Jordan block whose rounding split its eigenvalue into a complex pair and a real one: (A - μI)³
// is then within 4·within·‖A - μI‖² of zero (that of eigenvalues farther apart is not). Tested on
// B = A - μI times the power of two that brings its largest entry near 1, so that the cube
// neither vanishes nor overflows where B is far smaller than A.
bool near_triple(const Mat3& a, double mu, double within) {
    Mat3 b, b2;
    shifted(a, 3, mu, b);
    const int eb = binary_exponent(largest_magnitude(b, 3));
    if (eb != 0) {
        scale_by_power_of_two(b, 3, -eb, b);
        within = std::ldexp(within, -eb);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b2[i][j] = (b[i][0] * b[0][j] + b[i][1] * b[1][j]) + b[i][2] * b[2][j];
    double cube = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double x = (b2[i][0] * b[0][j] + b2[i][1] * b[1][j]) + b2[i][2] * b[2][j];
            cube += x * x;
        }
    const double size = frobenius(b, 3);
    return std::sqrt(cube) <= 4.0 * within * size * size;
}

// True when the closed form's three real roots stand for a complex pair of the Schur form that
// lies just off the real axis (close roots of a non-normal matrix, which rounding moves far): each
// certified by its own eigenvector, their sum the trace. The vectors are kept by place.
bool certify_all(const Mat3& m, const double (&w)[3], double unit, double (&v)[3][3], bool (&have)[3]) {
    if (!(std::fabs(((w[0] + w[1]) + w[2]) - ((m[0][0] + m[1][1]) + m[2][2])) <= kNear * unit)) return false;
    for (int k = 0; k < 3; ++k) {
        eigenvector3(m, w[k], k, v[k]);
        have[k] = residual(m, 3, w[k], v[k]) <= kCertify * unit;
    }
    if (have[0] && have[1] && have[2]) return true;
    have[0] = have[1] = have[2] = false;
    return false;
}

// A unit vector that the 3x3 matrix b takes nearly to zero: the cross product of an orthonormal
// basis of its two largest rows, each row taken after the larger ones were removed from it (Gram-
// Schmidt with pivoting, twice for orthogonality); |b v| is then the size of what is left of the
// third row, within a small factor of b's smallest singular value. The k-th coordinate vector
// for b = 0, and a vector orthogonal to its row for b of rank 1.
void null_vector(const Mat3& b, int k, double (&v)[3]) {
    double r[3][3], len2[3], u[2][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[i][j] = b[i][j];
        len2[i] = (r[i][0] * r[i][0] + r[i][1] * r[i][1]) + r[i][2] * r[i][2];
    }
    for (int step = 0; step < 2; ++step) {
        const int pick = longest(len2);
        if (!(len2[pick] > 0.0)) {
            orthogonal_to_rows(b, 3, k, v);
            return;
        }
        const double len = std::sqrt(len2[pick]);
        for (int j = 0; j < 3; ++j) u[step][j] = r[pick][j] / len;
        len2[pick] = 0.0;
        for (int i = 0; i < 3; ++i) {
            if (len2[i] == 0.0) continue;  // taken, or nothing left
            for (int pass = 0; pass < 2; ++pass) {
                const double along = (r[i][0] * u[step][0] + r[i][1] * u[step][1]) + r[i][2] * u[step][2];
                for (int j = 0; j < 3; ++j) r[i][j] -= along * u[step][j];
            }
            len2[i] = (r[i][0] * r[i][0] + r[i][1] * r[i][1]) + r[i][2] * r[i][2];
        }
    }
    cross(u[0], u[1], v);
    const double len = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
    for (int j = 0; j < 3; ++j) v[j] /= len;
}

// The eigenvalues of the n x n matrix m, and its eigenvectors when `vectors` is given; false when
// they are complex. m is first taken times 2^-e, e the exponent of its largest entry (its
// eigenvalues times 2^-e, its eigenvectors the same), so that no product of a formula or a test
// overflows or vanishes and every decision below is the same at every scale from 2^-1074 to
// 2^1023 (a complex pair of entries 1e-60 read as a triple root where the cube of the triple-root
// test vanished). Powers of two leave the rounding alone: the bits are those of m itself.
//
// The roads (tolerances in units of eps·‖A‖, kNear, kCertify, kVector), the first that fits taken:
//   entries inf or NaN               triangular: the closed forms as they fall, nothing checked;
//                                    else NaN for every value and vector
//   triangular                       the diagonal, exactly (unscaled); never complex
//   2x2                              the quadratic formula; the Schur form's values where the
//                                    pair leaves the trace by kNear or is complex (complex only
//                                    if the Schur form keeps it so)
//   3x3 symmetric                    the cubic (Jacobi rotations where it cancels); never complex
//   3x3, the Schur form real         each closed-form root kept where it is near the Schur
//                                    form's in its place (kNear, or nearer it than the others)
//                                    and its own vector certifies it (kCertify), else the Schur
//                                    form's; all three the Schur form's where their sum leaves
//                                    the trace by kNear
//   3x3, the Schur form complex      real if the closed form's three real roots are each
//                                    certified and sum to the trace (certify_all), or tr/3
//                                    three times where (A - μI)³ is within rounding of zero
//                                    (near_triple) and A - μI nearly singular; else refused
//   the Schur form not converging    the closed forms and their own complex test (never seen)
// Vectors: the certified closed-form ones; else the closed form's (eigenvector2/3) where its
// residual is within kVector; else the Schur form's back substitution (a null vector of A - λI
// for a triple root), turned to point the way the closed form's did.
bool eigen_of(Mat3& m, int n, double (&w)[3], Mat3* vectors) {
    // A triangular matrix's eigenvalues are its diagonal, exactly (taken before the scaling, which
    // may flush small entries).
    const bool finite = all_finite(m, n);
    bool below = true, above = true;
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) below = below && m[i][j] == 0.0, above = above && m[j][i] == 0.0;
    const bool triangular = finite && (below || above);
    double diagonal[3] = {};
    for (int k = 0; k < n; ++k) diagonal[k] = m[k][k];
    // An infinite entry is left as it is: scaled by it, every finite entry would read as zero.
    const int e = finite ? binary_exponent(largest_magnitude(m, n)) : 0;
    if (e != 0) scale_by_power_of_two(m, n, -e, m);
    const double unit = finite ? DBL_EPSILON * frobenius(m, n) : 0.0;
    SmallSchur s;
    bool have_schur = false;
    int at[3] = {0, 1, 2};  // where w[k] stands on the diagonal of the Schur form
    bool real = true;
    if (triangular) {
        for (int k = 0; k < n; ++k) w[k] = std::ldexp(diagonal[k], -e);  // (inexact only below the normal range)
        sort_descending(w, n);
    } else {
        real = n == 2 ? quadratic_eigenvalues(m, w) : cubic_eigenvalues(m, w);
    }
    // An infinity or NaN off the triangle leaves no eigenvalue to compute: the closed forms can
    // still fall on finite numbers ([[0, 1, 0], [-inf, 0, 0], [0, 0, 0]] gave three zeros), so
    // every value and vector is NaN.
    if (!finite && !(below || above)) {
        for (int k = 0; k < n; ++k) w[k] = NAN;
        if (vectors)
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < n; ++k) (*vectors)[i][k] = NAN;
        return true;
    }
    // The smaller root det / larger root of a 2x2 matrix has no cancellation, but where the roots
    // are close it takes the error of the larger (large there): their sum leaves the trace. A pair
    // within rounding of the real axis is a double root (as for a 3x3 matrix).
    if (finite && n == 2 && !triangular && !(real && std::fabs((w[0] + w[1]) - (m[0][0] + m[1][1])) <= kNear * unit)) {
        if (small_schur(m, 2, kNear * unit, s) && !s.complex) {
            have_schur = true;
            schur_values(s, w, at);
            real = true;
        }
    }
    // The closed-form eigenvectors that certified their eigenvalues, by place.
    double certified[3][3];
    bool have_certified[3] = {false, false, false};
    // A symmetric matrix's closed forms are refined by Jacobi rotations where they cancel: they are
    // kept as they are.
    if (finite && n == 3 && !triangular && !symmetric(m, 3)) {
        if (small_schur(m, 3, kNear * unit, s)) {
            have_schur = true;
            if (!s.complex) {
                double ws[3];
                schur_values(s, ws, at);
                for (int k = 0; k < 3; ++k) {
                    // Near the Schur form's value of its place, or at least nearer it than the
                    // others (non-normal matrices move eigenvalues by more than their rounding):
                    // two close roots cannot stand for one while a third goes missing.
                    const double d = std::fabs(w[k] - ws[k]);
                    bool keep = real && (d <= kNear * unit || (d < std::fabs(w[k] - ws[(k + 1) % 3]) &&
                                                               d < std::fabs(w[k] - ws[(k + 2) % 3])));
                    if (keep) {
                        eigenvector3(m, w[k], k, certified[k]);
                        keep = have_certified[k] = residual(m, 3, w[k], certified[k]) <= kCertify * unit;
                    }
                    if (!keep) w[k] = ws[k];
                }
                // Close roots shifted together (the two of a Jordan block of 2, each certified)
                // are no eigenvalues of one matrix near A: their sum leaves the trace.
                if (!(std::fabs(((w[0] + w[1]) + w[2]) - ((m[0][0] + m[1][1]) + m[2][2])) <= kNear * unit))
                    for (int k = 0; k < 3; ++k) w[k] = ws[k], have_certified[k] = false;
                for (int k = 1; k < 3; ++k)  // largest first again, w[k] with its place
                    for (int j = k; j > 0 && w[j] > w[j - 1]; --j) {
                        std::swap(w[j], w[j - 1]), std::swap(at[j], at[j - 1]);
                        have_certified[0] = have_certified[1] = have_certified[2] = false;
                    }
                real = true;
            } else if (!(real && certify_all(m, w, unit, certified, have_certified))) {
                // A complex pair beside a real root of the same size is a triple root split by
                // rounding where (A - μI)³ says so, μ = tr/3 (the cubic's triple root), and μ is
                // an eigenvalue of a matrix within kNear of A: A - μI takes a vector to within
                // kNear of zero. (The cube's test alone took a far non-normal matrix, D M D⁻¹
                // with D from 1e-6 to 1e6, as a triple root 249 units from any eigenvalue.)
                const double mu = ((m[0][0] + m[1][1]) + m[2][2]) / 3.0;
                real = near_triple(m, mu, kNear * unit);
                if (real) {
                    Mat3 b;
                    double x[3];
                    shifted(m, 3, mu, b);
                    null_vector(b, 0, x);
                    real = residual(m, 3, mu, x) <= kNear * unit;
                }
                if (real) w[0] = w[1] = w[2] = mu;
            }
        }
    }
    if (!real) return false;
    if (vectors) {
        Mat3& out = *vectors;
        for (int k = 0; k < n; ++k) {
            double v[3];
            if (have_certified[k]) {
                for (int i = 0; i < 3; ++i) v[i] = certified[k][i];
                for (int i = 0; i < n; ++i) out[i][k] = v[i];
                continue;
            }
            if (n == 2) eigenvector2(m, w[k], k, v);
            else eigenvector3(m, w[k], k, v);
            if (finite && !(residual(m, n, w[k], v) <= kVector * unit)) {
                if (!have_schur && small_schur(m, n, HUGE_VAL, s)) {
                    double ws[3];
                    schur_values(s, ws, at);
                    have_schur = true;
                }
                double x[3];
                bool found = false;
                if (have_schur && !s.complex) {
                    schur_eigenvector(s, at[k], x);
                    found = true;
                } else if (n == 3) {  // a triple root
                    Mat3 b;
                    shifted(m, 3, w[k], b);
                    null_vector(b, k, x);
                    found = true;
                }
                if (found) {  // pointing the way the closed form's did
                    const double along = (x[0] * v[0] + x[1] * v[1]) + x[2] * v[2];
                    const double sign = along < 0.0 ? -1.0 : 1.0;
                    for (int i = 0; i < 3; ++i) v[i] = sign * x[i];
                }
            }
            for (int i = 0; i < n; ++i) out[i][k] = v[i];
        }
    }
    if (triangular) {
        for (int k = 0; k < n; ++k) w[k] = diagonal[k];
        sort_descending(w, n);
    } else if (e != 0) {
        for (int k = 0; k < n; ++k) w[k] = std::ldexp(w[k], e);
    }
    return true;
}

Result<int> eigen_small(const NdArray& a, const Texts& t, double (&w)[3], Mat3* vectors) {
    BR_ASSIGN(int n, square_size(a, t));
    Mat3 m;
    read_square(a.data, n, m);
    if (!eigen_of(m, n, w, vectors)) return value_error(t.complex);
    return n;
}

Result<Array> values_array(const double (&w)[3], int n) {
    const int64_t shape[1] = {n};
    return Array::from_values(shape, std::span<const double>(w, (size_t)n));
}

Result<std::pair<NdArray, NdArray>> eig_small(const NdArray& a) {
    double w[3];
    Mat3 vectors = {};
    BR_ASSIGN(int n, eigen_small(a, kEig, w, &vectors));
    BR_ASSIGN(Array values, values_array(w, n));
    BR_ASSIGN(Array vecs, array_of(vectors, n, n));
    return std::pair<NdArray, NdArray>(NdArray(std::move(values)), NdArray(std::move(vecs)));
}

}  // namespace

Result<std::pair<NdArray, NdArray>> eig(const NdArray& a) { return eig_small(a); }

// No test or use of symmetry: the whole matrix is read, as eig reads it.
Result<std::pair<NdArray, NdArray>> eigh(const NdArray& a) {
    BR_TRY(square_size(a, kEigh));
    return eig_small(a);
}

Result<NdArray> eigvals(const NdArray& a) {
    double w[3];
    BR_ASSIGN(int n, eigen_small(a, kEigvals, w, nullptr));
    BR_ASSIGN(Array values, values_array(w, n));
    return NdArray(std::move(values));
}

}  // namespace brontel::linalg
