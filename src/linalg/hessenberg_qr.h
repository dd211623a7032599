// Eigenvalues of an upper Hessenberg matrix of any order by Francis double-shift QR steps with
// deflation: backward stable (the eigenvalues of a matrix within a small multiple of n·eps·‖H‖ of
// H), about 10 n³ operations in all.
#pragma once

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

}  // namespace brontel::linalg
