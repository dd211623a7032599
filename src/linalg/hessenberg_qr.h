// Eigenvalues of an upper Hessenberg matrix of any order by Francis double-shift QR steps with
// deflation: backward stable (the eigenvalues of a matrix within a small multiple of n·eps·‖H‖ of
// H), about 10 n³ operations in all.
#pragma once

#include <cmath>
#include <cstddef>

namespace brontel::linalg {

enum class HessenbergOutcome { converged, stopped, not_converged };

// The n eigenvalues of the upper Hessenberg matrix h (row-major, h[r * n + c]; entries below the
// subdiagonal are not read; overwritten) as wr[k] + i·wi[k]. A complex pair comes as two
// neighbours, the one with the positive imaginary part first; a real eigenvalue has wi exactly 0.
// The entries must be finite, and are best balanced and of moderate size (within 2^±460), so that
// no sum of squares overflows. Between steps the call's stop flag is read (`stopped`); a matrix
// that needs more than 30·max(10, n) steps for one eigenvalue gives `not_converged` (never seen).
HessenbergOutcome hessenberg_eigenvalues(double* h, size_t n, double* wr, double* wi);

// The two shifts of a Francis double step from the trailing 2x2 block [[h11, h12], [h21, h22]]
// (scaled by the sum of its magnitudes while they are found): its complex pair rt1 = rt1r + i·rt1i,
// rt2 its conjugate, or where its eigenvalues are real the one nearer h22, twice. All zero for a
// zero block. The n x n steps and the 3x3 Schur form share it.
inline void francis_shifts(double h11, double h12, double h21, double h22, double& rt1r, double& rt1i,
                           double& rt2r, double& rt2i) {
    rt1r = rt1i = rt2r = rt2i = 0.0;
    const double s = std::fabs(h11) + std::fabs(h12) + std::fabs(h21) + std::fabs(h22);
    if (s == 0.0) return;
    h11 /= s, h21 /= s, h12 /= s, h22 /= s;
    const double tr = (h11 + h22) / 2.0;
    const double det = (h11 - tr) * (h22 - tr) - h12 * h21;
    const double rtdisc = std::sqrt(std::fabs(det));
    if (det >= 0.0) {  // a complex pair
        rt1r = rt2r = tr * s;
        rt1i = rtdisc * s, rt2i = -rt1i;
    } else {  // real: the one nearer h22, twice
        rt1r = tr + rtdisc, rt2r = tr - rtdisc;
        rt1r = rt2r = (std::fabs(rt1r - h22) <= std::fabs(rt2r - h22) ? rt1r : rt2r) * s;
    }
}

}  // namespace brontel::linalg
