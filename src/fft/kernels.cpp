/*
 * Butterfly kernels for one pass of the self-sorting transform. The two public entry points turn
 * the direction into a template flag. The dispatchers send radix 2, 3, 4, 5 and 8 to compiled-in
 * butterflies, and any other radix to a generic odd path that reads the pass's cr and ci tables. A
 * fixed radix goes through pass_first when s == 1 and m > 1, and through pass_strided otherwise.
 * Each pass reads x and writes a distinct y, multiplying by the twiddles at [(k-1)*m + p] except
 * where p == 0. The last pass (m == 1) has no twiddles and writes back into the positions it read,
 * so it runs in place.
 */
#include "fft/kernels.h"

#include <cstddef>

#include "core/numerics/vector_level.h"

namespace brontel::fft {
namespace {

// Butterflies on R values held in local arrays. Fwd: roots e^(-2*pi*i/R), otherwise e^(+2*pi*i/R).
// Multiplying by -i or +i is a swap of parts with one sign change, never a product.
template <unsigned R, bool Fwd>
struct Bfly;

// Writes m - i*n into slot a and m + i*n into slot b for the forward roots, the other way round
// for the inverse ones.
template <bool Fwd>
[[gnu::always_inline]] inline void turned_pair(double mr, double mi, double nr, double ni, double* r, double* i,
                                               unsigned a, unsigned b) {
    // -i*n is (ni, -nr), so m - i*n takes only additions. For example, m = 1 and n = i give
    // minus_r = 1 + 1 = 2 and minus_i = 0 - 0 = 0, that is 2.
    const double minus_r = mr + ni, minus_i = mi - nr;  // m - i*n
    const double plus_r = mr - ni, plus_i = mi + nr;    // m + i*n
    r[a] = Fwd ? minus_r : plus_r;
    i[a] = Fwd ? minus_i : plus_i;
    r[b] = Fwd ? plus_r : minus_r;
    i[b] = Fwd ? plus_i : minus_i;
}

template <bool Fwd>
struct Bfly<2, Fwd> {
    // The only root is -1 in both directions, so Fwd plays no part in this butterfly.
    [[gnu::always_inline]] static inline void apply(double* r, double* i) {
        // r0 and i0 are saved because slot 0 is overwritten before slot 1 is computed from its old
        // value.
        double r0 = r[0], i0 = i[0];
        r[0] = r0 + r[1];
        i[0] = i0 + i[1];
        r[1] = r0 - r[1];
        i[1] = i0 - i[1];
    }
};

template <bool Fwd>
struct Bfly<3, Fwd> {
    [[gnu::always_inline]] static inline void apply(double* r, double* i) {
        // With w = -1/2 -+ i*h, b_1,2 = a0 - t1/2 -+ i*h*t2. For example, forward with a = (0, 1,
        // 0) gives t1 = t2 = 1 and m1 = -0.5, m2 = h, so slot 1 gets -0.5 - i*h, which is
        // e^(-2*pi*i/3).
        constexpr double h = 0.86602540378443864676;  // sin(2*pi/3)
        double t1r = r[1] + r[2], t1i = i[1] + i[2];
        double t2r = r[1] - r[2], t2i = i[1] - i[2];
        double m1r = r[0] - 0.5 * t1r, m1i = i[0] - 0.5 * t1i;
        double m2r = h * t2r, m2i = h * t2i;
        // Slot 0 is written only after m1 has read the old r[0] and i[0].
        r[0] = r[0] + t1r;
        i[0] = i[0] + t1i;
        turned_pair<Fwd>(m1r, m1i, m2r, m2i, r, i, 1, 2);
    }
};

template <bool Fwd>
struct Bfly<4, Fwd> {
    [[gnu::always_inline]] static inline void apply(double* r, double* i) {
        // A 2+2 split: t0 and t1 are the sum and difference of the even slots, t2 and t3 those of
        // the odd ones. Forward, b1 = a0 - i*a1 - a2 + i*a3 = t1 - i*t3, and b3 takes the opposite
        // sign.
        double t0r = r[0] + r[2], t0i = i[0] + i[2];
        double t1r = r[0] - r[2], t1i = i[0] - i[2];
        double t2r = r[1] + r[3], t2i = i[1] + i[3];
        double t3r = r[1] - r[3], t3i = i[1] - i[3];
        r[0] = t0r + t2r;
        i[0] = t0i + t2i;
        r[2] = t0r - t2r;
        i[2] = t0i - t2i;
        turned_pair<Fwd>(t1r, t1i, t3r, t3i, r, i, 1, 3);
    }
};

template <bool Fwd>
struct Bfly<5, Fwd> {
    [[gnu::always_inline]] static inline void apply(double* r, double* i) {
        // w^1 and w^4 share c1, and w^2 and w^3 share c2, with sines of opposite signs. So the
        // outputs split into a cosine part m on the pair sums t1, t2 and a sine part n on the pair
        // differences t3, t4.
        constexpr double c1 = 0.30901699437494742410;   // cos(2*pi/5)
        constexpr double c2 = -0.80901699437494742410;  // cos(4*pi/5)
        constexpr double s1 = 0.95105651629515357212;   // sin(2*pi/5)
        constexpr double s2 = 0.58778525229247312917;   // sin(4*pi/5)
        double t1r = r[1] + r[4], t1i = i[1] + i[4];
        double t2r = r[2] + r[3], t2i = i[2] + i[3];
        double t3r = r[1] - r[4], t3i = i[1] - i[4];
        double t4r = r[2] - r[3], t4i = i[2] - i[3];
        double m1r = r[0] + c1 * t1r + c2 * t2r, m1i = i[0] + c1 * t1i + c2 * t2i;
        double m2r = r[0] + c2 * t1r + c1 * t2r, m2i = i[0] + c2 * t1i + c1 * t2i;
        double n1r = s1 * t3r + s2 * t4r, n1i = s1 * t3i + s2 * t4i;
        // In b2, w^4 falls on a2 and w^1 on a3, so s1 enters with the opposite sign. Forward, b2 =
        // m2 - i*(s2*t3 - s1*t4).
        double n2r = s2 * t3r - s1 * t4r, n2i = s2 * t3i - s1 * t4i;
        // Slot 0 is written last, because m1 and m2 both read the original r[0] and i[0].
        r[0] = r[0] + t1r + t2r;
        i[0] = i[0] + t1i + t2i;
        turned_pair<Fwd>(m1r, m1i, n1r, n1i, r, i, 1, 4);
        turned_pair<Fwd>(m2r, m2i, n2r, n2i, r, i, 2, 3);
    }
};

template <bool Fwd>
struct Bfly<8, Fwd> {
    // Two 4-point transforms of the even and odd values, the odd ones turned by w^k, w = e^(-+i*pi/4):
    // w^1 and w^3 are products with sqrt(1/2), w^2 a swap of parts.
    [[gnu::always_inline]] static inline void apply(double* r, double* i) {
        // sqrt(1/2), correctly rounded. Forward, w = h*(1 - i) gives (a + ib)*w = h*(a + b) +
        // i*h*(b - a), which is what t1 holds.
        constexpr double h = 0.70710678118654752440;
        double er[4] = {r[0], r[2], r[4], r[6]}, ei[4] = {i[0], i[2], i[4], i[6]};
        double orr[4] = {r[1], r[3], r[5], r[7]}, oi[4] = {i[1], i[3], i[5], i[7]};
        Bfly<4, Fwd>::apply(er, ei);
        Bfly<4, Fwd>::apply(orr, oi);
        double t1r, t1i, t2r, t2i, t3r, t3i;
        if (Fwd) {
            t1r = h * (orr[1] + oi[1]);
            t1i = h * (oi[1] - orr[1]);
            t2r = oi[2];
            t2i = -orr[2];
            t3r = h * (oi[3] - orr[3]);
            t3i = -(h * (orr[3] + oi[3]));
        } else {
            t1r = h * (orr[1] - oi[1]);
            t1i = h * (orr[1] + oi[1]);
            t2r = -oi[2];
            t2i = orr[2];
            t3r = -(h * (orr[3] + oi[3]));
            t3i = h * (orr[3] - oi[3]);
        }
        // X_k = E_k + w^k*O_k and X_(k+4) = E_k - w^k*O_k for k < 4. Here E and O are the 4-point
        // transforms of the even and odd values, with O_0 taking no turn.
        r[0] = er[0] + orr[0];
        i[0] = ei[0] + oi[0];
        r[4] = er[0] - orr[0];
        i[4] = ei[0] - oi[0];
        r[1] = er[1] + t1r;
        i[1] = ei[1] + t1i;
        r[5] = er[1] - t1r;
        i[5] = ei[1] - t1i;
        r[2] = er[2] + t2r;
        i[2] = ei[2] + t2i;
        r[6] = er[2] - t2r;
        i[6] = ei[2] - t2i;
        r[3] = er[3] + t3r;
        i[3] = ei[3] + t3i;
        r[7] = er[3] - t3r;
        i[7] = ei[3] - t3i;
    }
};

// Fixed radix, s > 1: the inner loop runs over q, contiguous in both buffers, one twiddle per p.
template <unsigned R, bool Fwd>
[[gnu::always_inline]] inline void pass_strided_body(size_t s, size_t m, const double* __restrict xr,
                                                     const double* __restrict xi, double* __restrict yr,
                                                     double* __restrict yi, const double* __restrict twr,
                                                     const double* __restrict twi) {
    // Input value j of (p, q) sits at q + s*(p + j*m) and output k at q + s*(R*p + k). For
    // example, s = 2, m = 3, R = 4, p = 1, q = 1: j = 2 reads index 15, and k = 3 writes index 15.
    for (size_t p = 0; p < m; ++p) {
        double wr[R], wi[R];
        for (unsigned k = 1; k < R; ++k) {
            // For p == 0 nothing is read from the tables, which are empty when m == 1. Slot 0 of
            // wr and wi is never used.
            wr[k] = p ? twr[(k - 1) * m + p] : 1.0;
            wi[k] = p ? twi[(k - 1) * m + p] : 0.0;
        }
        const double* xr0 = xr + s * p;
        const double* xi0 = xi + s * p;
        // Output groups are R times farther apart than input groups, which is the self-sorting
        // reordering.
        double* yr0 = yr + s * R * p;
        double* yi0 = yi + s * R * p;
        if (p == 0) {
            // The twiddles are exactly 1: no product, so infinities do not turn into NaN here.
#pragma GCC ivdep
            for (size_t q = 0; q < s; ++q) {
                double ar[R], ai[R];
                for (unsigned j = 0; j < R; ++j) {
                    ar[j] = xr0[q + s * m * j];
                    ai[j] = xi0[q + s * m * j];
                }
                Bfly<R, Fwd>::apply(ar, ai);
                for (unsigned k = 0; k < R; ++k) {
                    yr0[q + s * k] = ar[k];
                    yi0[q + s * k] = ai[k];
                }
            }
            continue;
        }
#pragma GCC ivdep
        // The twiddles for this p stay in wr and wi across all s values of q, so the inner loop
        // does no table loads.
        for (size_t q = 0; q < s; ++q) {
            double ar[R], ai[R];
            for (unsigned j = 0; j < R; ++j) {
                ar[j] = xr0[q + s * m * j];
                ai[j] = xi0[q + s * m * j];
            }
            Bfly<R, Fwd>::apply(ar, ai);
            yr0[q] = ar[0];
            yi0[q] = ai[0];
            for (unsigned k = 1; k < R; ++k) {
                yr0[q + s * k] = ar[k] * wr[k] - ai[k] * wi[k];
                yi0[q + s * k] = ar[k] * wi[k] + ai[k] * wr[k];
            }
        }
    }
}
template <unsigned R, bool Fwd>
void pass_strided(size_t s, size_t m, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                  double* __restrict yi, const double* __restrict twr, const double* __restrict twi) {
    // The body is handed to at_vector_level as a template argument, and the arguments pass through
    // unchanged.
    return at_vector_level<&pass_strided_body<R, Fwd>>(s, m, xr, xi, yr, yi, twr, twi);
}

// Fixed radix, s == 1 (the first pass): the inner loop runs over p, reading contiguous runs and
// writing R interleaved values per p; the twiddles are contiguous in p.
template <unsigned R, bool Fwd>
[[gnu::always_inline]] inline void pass_first_body(size_t m, const double* __restrict xr, const double* __restrict xi,
                                                   double* __restrict yr, double* __restrict yi,
                                                   const double* __restrict twr, const double* __restrict twi) {
    {
        // p == 0 is peeled off: its twiddles are 1, so no table read and no product are made.
        double ar[R], ai[R];
        for (unsigned j = 0; j < R; ++j) {
            ar[j] = xr[j * m];
            ai[j] = xi[j * m];
        }
        Bfly<R, Fwd>::apply(ar, ai);
        for (unsigned k = 0; k < R; ++k) {
            yr[k] = ar[k];
            yi[k] = ai[k];
        }
    }
#pragma GCC ivdep
    // With s == 1, input j of p is at p + j*m and the outputs of p are the R adjacent values from
    // R*p.
    for (size_t p = 1; p < m; ++p) {
        double ar[R], ai[R];
        for (unsigned j = 0; j < R; ++j) {
            ar[j] = xr[p + j * m];
            ai[j] = xi[p + j * m];
        }
        Bfly<R, Fwd>::apply(ar, ai);
        yr[R * p] = ar[0];
        yi[R * p] = ai[0];
        for (unsigned k = 1; k < R; ++k) {
            // Every p needs its own twiddles, loaded from rows that are contiguous in p.
            double wr = twr[(k - 1) * m + p], wi = twi[(k - 1) * m + p];
            yr[R * p + k] = ar[k] * wr - ai[k] * wi;
            yi[R * p + k] = ar[k] * wi + ai[k] * wr;
        }
    }
}
template <unsigned R, bool Fwd>
void pass_first(size_t m, const double* __restrict xr, const double* __restrict xi, double* __restrict yr,
                double* __restrict yi, const double* __restrict twr, const double* __restrict twi) {
    return at_vector_level<&pass_first_body<R, Fwd>>(m, xr, xi, yr, yi, twr, twi);
}

// With m == 1 only p == 0 exists: value j of q is read at q + s*j and value k is written at q +
// s*k, over the same R positions. All R values are held in locals before any write, which is what
// lets the pass run in place.
template <unsigned R, bool Fwd>
[[gnu::always_inline]] inline void pass_last_in_place_body(size_t s, double* re, double* im) {
#pragma GCC ivdep
    for (size_t q = 0; q < s; ++q) {
        double ar[R], ai[R];
        for (unsigned j = 0; j < R; ++j) {
            ar[j] = re[q + s * j];
            ai[j] = im[q + s * j];
        }
        Bfly<R, Fwd>::apply(ar, ai);
        for (unsigned k = 0; k < R; ++k) {
            re[q + s * k] = ar[k];
            im[q + s * k] = ai[k];
        }
    }
}
template <unsigned R, bool Fwd>
void pass_last_in_place(size_t s, double* re, double* im) {
    return at_vector_level<&pass_last_in_place_body<R, Fwd>>(s, re, im);
}

// Generic odd radix R <= kMaxOddRadix, one butterfly at a time. With sp_j = a_j + a_(R-j) and
// sm_j = a_j - a_(R-j): b_k = a_0 + sum cos*sp_j + i * sum sin*sm_j, b_(R-k) the same with -i,
// the sines carrying the direction's sign.
void butterfly_odd(unsigned R, const double* cr, const double* ci, double* ar, double* ai) {
    // Indices run up to R - 1, so R must not exceed kMaxOddRadix. Only entries 1..h of the pair
    // arrays are used.
    double spr[kMaxOddRadix], spi[kMaxOddRadix], smr[kMaxOddRadix], smi[kMaxOddRadix];
    // This is the number of mirrored pairs. For example, R = 7 gives h = 3 and pairs (1,6), (2,5),
    // (3,4).
    const unsigned h = (R - 1) / 2;
    double b0r = ar[0], b0i = ai[0];
    for (unsigned j = 1; j <= h; ++j) {
        spr[j] = ar[j] + ar[R - j];
        spi[j] = ai[j] + ai[R - j];
        smr[j] = ar[j] - ar[R - j];
        smi[j] = ai[j] - ai[R - j];
        b0r += spr[j];
        b0i += spi[j];
    }
    double outr[kMaxOddRadix], outi[kMaxOddRadix];
    outr[0] = b0r;
    outi[0] = b0i;
    for (unsigned k = 1; k <= h; ++k) {
        double tr = ar[0], ti = ai[0], ur = 0.0, ui = 0.0;
        unsigned t = 0;
        // t tracks j*k mod R by adding k and subtracting R once, which is enough since k < R. For
        // example, R = 7 and k = 3 give t = 3, 6, 2, so cr[t] is cos(2*pi*j*k/R).
        for (unsigned j = 1; j <= h; ++j) {
            t += k;
            if (t >= R) t -= R;
            tr += cr[t] * spr[j];
            ti += cr[t] * spi[j];
            ur += ci[t] * smr[j];
            ui += ci[t] * smi[j];
        }
        // i*u = (-ui, ur)
        outr[k] = tr - ui;
        // b_k = t + i*u and b_(R-k) = t - i*u, with the direction's sign already inside ci.
        outi[k] = ti + ur;
        outr[R - k] = tr + ui;
        outi[R - k] = ti - ur;
    }
    // The results are staged in out because ar[0] and the pairs are read for every k, so writing
    // into ar earlier would corrupt them.
    for (unsigned k = 0; k < R; ++k) {
        ar[k] = outr[k];
        ai[k] = outi[k];
    }
}

// Generic odd radix over kLanes values of q at once: the same operations in the same order as
// butterfly_odd, one lane per q, so the compiler keeps each step in vector registers.
constexpr size_t kLanes = 8;

// Handles kLanes consecutive q at one p. The caller keeps q0 + kLanes <= s. The [j][t] layout
// keeps each inner loop over t contiguous.
[[gnu::always_inline]] inline void odd_block_body(unsigned R, size_t s, size_t m, size_t p, size_t q0,
                                                  const double* __restrict cr, const double* __restrict ci,
                                                  const double* __restrict twr, const double* __restrict twi,
                                                  const double* __restrict xr, const double* __restrict xi,
                                                  double* __restrict yr, double* __restrict yi) {
    double ar[kMaxOddRadix][kLanes], ai[kMaxOddRadix][kLanes];
    double spr[kMaxOddRadix][kLanes], spi[kMaxOddRadix][kLanes], smr[kMaxOddRadix][kLanes],
        smi[kMaxOddRadix][kLanes];
    const unsigned h = (R - 1) / 2;
    for (unsigned j = 0; j < R; ++j)
        for (size_t t = 0; t < kLanes; ++t) {
            // This is the same input index as in pass_strided_body, at position q0 + t.
            ar[j][t] = xr[q0 + t + s * (p + j * m)];
            ai[j][t] = xi[q0 + t + s * (p + j * m)];
        }
    double b0r[kLanes], b0i[kLanes];
    for (size_t t = 0; t < kLanes; ++t) {
        b0r[t] = ar[0][t];
        b0i[t] = ai[0][t];
    }
    for (unsigned j = 1; j <= h; ++j)
        for (size_t t = 0; t < kLanes; ++t) {
            spr[j][t] = ar[j][t] + ar[R - j][t];
            spi[j][t] = ai[j][t] + ai[R - j][t];
            smr[j][t] = ar[j][t] - ar[R - j][t];
            smi[j][t] = ai[j][t] - ai[R - j][t];
            b0r[t] += spr[j][t];
            b0i[t] += spi[j][t];
        }
    // b_0 is stored without a twiddle because its power is w^0 = 1 for every p.
    double* y0r = yr + q0 + s * R * p;
    double* y0i = yi + q0 + s * R * p;
    for (size_t t = 0; t < kLanes; ++t) {
        y0r[t] = b0r[t];
        y0i[t] = b0i[t];
    }
    for (unsigned k = 1; k <= h; ++k) {
        double tr[kLanes], ti[kLanes], ur[kLanes], ui[kLanes];
        for (size_t t = 0; t < kLanes; ++t) {
            tr[t] = ar[0][t];
            ti[t] = ai[0][t];
            ur[t] = 0.0;
            ui[t] = 0.0;
        }
        // As in butterfly_odd, e = j*k mod R, and one cosine and sine pair serves all lanes.
        unsigned e = 0;
        for (unsigned j = 1; j <= h; ++j) {
            e += k;
            if (e >= R) e -= R;
            const double c = cr[e], sn = ci[e];
            for (size_t t = 0; t < kLanes; ++t) {
                tr[t] += c * spr[j][t];
                ti[t] += c * spi[j][t];
                ur[t] += sn * smr[j][t];
                ui[t] += sn * smi[j][t];
            }
        }
        // b_k = t + i*u, b_(R-k) = t - i*u, each times its twiddle (none for p == 0).
        const unsigned ks[2] = {k, R - k};
        for (unsigned side = 0; side < 2; ++side) {
            const unsigned kk = ks[side];
            // Side 0 writes b_k = t + i*u and side 1 writes b_(R-k) = t - i*u, because sg flips
            // the sign of i*u.
            const double sg = side ? -1.0 : 1.0;
            double* dr = yr + q0 + s * (R * p + kk);
            double* di = yi + q0 + s * (R * p + kk);
            // When p == 0 the twiddles are 1 and the tables may be empty, so nothing is read from
            // them.
            if (p == 0) {
                for (size_t t = 0; t < kLanes; ++t) {
                    dr[t] = tr[t] - sg * ui[t];
                    di[t] = ti[t] + sg * ur[t];
                }
            } else {
                const double wr = twr[(kk - 1) * m + p], wi = twi[(kk - 1) * m + p];
                for (size_t t = 0; t < kLanes; ++t) {
                    const double vr = tr[t] - sg * ui[t], vi = ti[t] + sg * ur[t];
                    dr[t] = vr * wr - vi * wi;
                    di[t] = vr * wi + vi * wr;
                }
            }
        }
    }
}

void pass_odd(const Pass& ps, size_t s, const double* xr, const double* xi, double* yr, double* yi) {
    const unsigned R = ps.radix;
    const size_t m = ps.m;
    // s rounded down to a multiple of kLanes. For example, s = 21 gives full = 16: two blocks of
    // 8, then 5 values of q one at a time.
    const size_t full = s - s % kLanes;
    double ar[kMaxOddRadix], ai[kMaxOddRadix];
    const auto odd_block = pick_body<&odd_block_body>();  // once, for every block of the pass
    for (size_t p = 0; p < m; ++p) {
        for (size_t q0 = 0; q0 < full; q0 += kLanes)
            odd_block(R, s, m, p, q0, ps.cr.data(), ps.ci.data(), ps.twr.data(), ps.twi.data(), xr, xi, yr, yi);
        // The tail q take the scalar butterfly, with the same arithmetic order as the blocks.
        for (size_t q = full; q < s; ++q) {
            for (unsigned j = 0; j < R; ++j) {
                ar[j] = xr[q + s * (p + j * m)];
                ai[j] = xi[q + s * (p + j * m)];
            }
            butterfly_odd(R, ps.cr.data(), ps.ci.data(), ar, ai);
            double* yr0 = yr + q + s * R * p;
            double* yi0 = yi + q + s * R * p;
            yr0[0] = ar[0];
            yi0[0] = ai[0];
            for (unsigned k = 1; k < R; ++k) {
                // Output k of p == 0 takes no twiddle, as in the fixed-radix kernels.
                if (p == 0) {
                    yr0[s * k] = ar[k];
                    yi0[s * k] = ai[k];
                } else {
                    double wr = ps.twr[(k - 1) * m + p], wi = ps.twi[(k - 1) * m + p];
                    yr0[s * k] = ar[k] * wr - ai[k] * wi;
                    yi0[s * k] = ar[k] * wi + ai[k] * wr;
                }
            }
        }
    }
}

// The in-place last pass for generic odd radices, one q at a time with no lane blocks, over the
// same positions as pass_last_in_place_body.
void pass_odd_last_in_place(const Pass& ps, size_t s, double* re, double* im) {
    const unsigned R = ps.radix;
    double ar[kMaxOddRadix], ai[kMaxOddRadix];
    for (size_t q = 0; q < s; ++q) {
        for (unsigned j = 0; j < R; ++j) {
            ar[j] = re[q + s * j];
            ai[j] = im[q + s * j];
        }
        butterfly_odd(R, ps.cr.data(), ps.ci.data(), ar, ai);
        for (unsigned k = 0; k < R; ++k) {
            re[q + s * k] = ar[k];
            im[q + s * k] = ai[k];
        }
    }
}

template <unsigned R, bool Fwd>
void fixed(const Pass& ps, size_t s, const double* xr, const double* xi, double* yr, double* yi) {
    // With m == 1 there is only p == 0, which pass_strided handles in its twiddle-free branch.
    if (s == 1 && ps.m > 1)
        pass_first<R, Fwd>(ps.m, xr, xi, yr, yi, ps.twr.data(), ps.twi.data());
    else
        pass_strided<R, Fwd>(s, ps.m, xr, xi, yr, yi, ps.twr.data(), ps.twi.data());
}

template <bool Fwd>
void dispatch(const Pass& ps, size_t s, const double* xr, const double* xi, double* yr, double* yi) {
    // Radix 2, 3, 4, 5 and 8 have compiled butterflies. Any other radix falls to the generic odd
    // kernels, which read ps.cr and ps.ci; build_passes fills those only for odd radices above 5.
    switch (ps.radix) {
        case 2: return fixed<2, Fwd>(ps, s, xr, xi, yr, yi);
        case 3: return fixed<3, Fwd>(ps, s, xr, xi, yr, yi);
        case 4: return fixed<4, Fwd>(ps, s, xr, xi, yr, yi);
        case 5: return fixed<5, Fwd>(ps, s, xr, xi, yr, yi);
        case 8: return fixed<8, Fwd>(ps, s, xr, xi, yr, yi);
        default: return pass_odd(ps, s, xr, xi, yr, yi);
    }
}

template <bool Fwd>
void dispatch_last(const Pass& ps, size_t s, double* re, double* im) {
    // The same choice as dispatch, for the twiddle-free last pass.
    switch (ps.radix) {
        case 2: return pass_last_in_place<2, Fwd>(s, re, im);
        case 3: return pass_last_in_place<3, Fwd>(s, re, im);
        case 4: return pass_last_in_place<4, Fwd>(s, re, im);
        case 5: return pass_last_in_place<5, Fwd>(s, re, im);
        case 8: return pass_last_in_place<8, Fwd>(s, re, im);
        default: return pass_odd_last_in_place(ps, s, re, im);
    }
}

}  // namespace

void run_pass(const Pass& ps, size_t s, Direction d, const double* xr, const double* xi, double* yr, double* yi) {
    // The direction becomes a template argument once per pass, so the butterflies take no sign
    // branch per value.
    if (d == Direction::Forward) dispatch<true>(ps, s, xr, xi, yr, yi);
    else dispatch<false>(ps, s, xr, xi, yr, yi);
}

void run_last_pass_in_place(const Pass& ps, size_t s, Direction d, double* re, double* im) {
    // re and im are both read and written, and no scratch buffer is used.
    if (d == Direction::Forward) dispatch_last<true>(ps, s, re, im);
    else dispatch_last<false>(ps, s, re, im);
}

}  // namespace brontel::fft
