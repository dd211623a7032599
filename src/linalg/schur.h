// The real Schur form of a 2x2 or 3x3 matrix by Householder reduction and Francis double-shift QR
// steps, and the eigenvectors it gives by back substitution: backward stable, each eigenvalue and
// eigenvector exact for a matrix within a few units of eps·‖A‖ of A, however the closed forms
// would cancel.
#pragma once

#include "linalg/small.h"

namespace brontel::linalg {

// A = Q T Qᵀ with Q orthogonal and T quasi upper triangular: a 2x2 block on the diagonal of T holds
// a complex pair (equal diagonal entries, off-diagonal entries of opposite signs).
struct SmallSchur {
    Mat3 t = {}, q = {};
    int n = 0;
    // Where the pair of a 2x2 block could be moved onto the real axis by changing an entry of T by
    // no more than rounding has already changed it, the block is made triangular, with the pair's
    // real part twice on its diagonal; a block that stays is `complex`.
    bool complex = false;
};

// The real Schur form of the n x n matrix a (n = 2 or 3) of finite entries; false when the
// iteration did not converge within its bound (never seen; the caller keeps another result).
// `real_within` is the size of the change to an entry of T that may make a complex pair real
// (a few units of eps·‖A‖; infinity makes every pair real, for a matrix known to have real
// eigenvalues).
bool small_schur(const Mat3& a, int n, double real_within, SmallSchur& s);

// The unit eigenvector of A for the eigenvalue t[k][k] of a triangular T (s.complex false): the
// solution of (T - t[k][k] I) x = 0 with x[k] = 1 by back substitution (a divisor below eps times
// the eigenvalue counts as that size), times Q.
void schur_eigenvector(const SmallSchur& s, int k, double (&v)[3]);

}  // namespace brontel::linalg
