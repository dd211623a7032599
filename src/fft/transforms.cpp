// py_fft_ndarray, py_ifft_ndarray, py_rfft_ndarray, py_irfft_ndarray. The complex sequence is kept
// as two arrays, real parts and imaginary parts, which are the result's own two parts: the input is
// copied into them once, the plan transforms them in place, and they become the result.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/numerics/vector_level.h"
#include "fft/fft.h"
#include "fft/planner.h"
#include "core/stop/stop.h"

namespace brontel::fft {
namespace {

Result<Array> vector_of(size_t n, bool zeroed = false) {
    if (n > (size_t)INT64_MAX) return vector_allocation_error(n);
    const int64_t shape[1] = {(int64_t)n};
    return Array::empty(shape, zeroed);
}

Result<Storage> scratch(size_t n) {
    if (n == 0) return Storage();
    Storage s = Storage::allocate(n);
    if (!s.ptr()) return scratch_allocation_error(n);
    return s;
}

// The result of the complex transforms: both parts always present, so the dtype is complex128
// also for an empty result or one whose imaginary parts are all zero.
NdArray complex_vec_to_array(Array re, Array im) { return NdArray(std::move(re), std::move(im)); }

[[gnu::always_inline]] inline void scale_by_body(double* __restrict p, size_t n, double s) {
    for (size_t i = 0; i < n; ++i) p[i] *= s;
}
void scale_by(double* __restrict p, size_t n, double s) {
    return at_vector_level<&scale_by_body>(p, n, s);
}

[[gnu::always_inline]] inline void deinterleave_body(const double* __restrict x, size_t h, double* __restrict even,
                                                     double* __restrict odd) {
    for (size_t j = 0; j < h; ++j) {
        even[j] = x[2 * j];
        odd[j] = x[2 * j + 1];
    }
}
void deinterleave(const double* __restrict x, size_t h, double* __restrict even, double* __restrict odd) {
    return at_vector_level<&deinterleave_body>(x, h, even, odd);
}

// A part of an array as a row-major sequence: the array's own storage when it is row-major,
// otherwise a copy.
struct Flat {
    const double* p = nullptr;
    Storage copy;
};
Result<Flat> flat(const Array& a) {
    Flat f;
    if (a.is_row_major()) {
        f.p = a.base();
        return f;
    }
    BR_ASSIGN(f.copy, scratch((size_t)a.size()));
    a.copy_to_row_major(f.copy.ptr());
    f.p = f.copy.ptr();
    return f;
}

// The full complex transform of the flattened input; the inverse one multiplied by 1/n.
Result<NdArray> complex_transform(const NdArray& a, Direction d) {
    pool::StopScope scope;  // long builds and transforms may be stopped by a signal
    const size_t n = (size_t)a.size();
    BR_ASSIGN(Array re, vector_of(n));
    BR_ASSIGN(Array im, vector_of(n, !a.imag));
    a.data.copy_to_row_major(re.base());
    if (a.imag) a.imag->copy_to_row_major(im.base());
    if (n > 1) {
        Planner& planner = d == Direction::Forward ? forward_planner() : inverse_planner();
        std::shared_ptr<const Plan> plan = planner.plan(n);
        BR_ASSIGN(Storage sr, scratch(plan->scratch_len()));
        BR_ASSIGN(Storage si, scratch(plan->scratch_len()));
        if (pool::stop_requested()) return ErrorValue::stopped();
        plan->run(re.base(), im.base(), sr.ptr(), si.ptr());
        BR_TRY(scope.status());
    }
    if (d == Direction::Inverse && n > 0) {
        const double s = 1.0 / (double)n;
        scale_by(re.base(), n, s);
        scale_by(im.base(), n, s);
    }
    return complex_vec_to_array(std::move(re), std::move(im));
}

// Real input of even length: the half-length transform and the split step.
Result<NdArray> real_transform(const Array& x) {
    pool::StopScope scope;
    const size_t n = (size_t)x.size(), h = n / 2;
    BR_ASSIGN(Array re, vector_of(h + 1));
    BR_ASSIGN(Array im, vector_of(h + 1));
    BR_ASSIGN(Flat src, flat(x));
    deinterleave(src.p, h, re.base(), im.base());
    src.copy.reset();
    std::shared_ptr<const RealPlan> plan = forward_planner().real_plan(n);
    if (pool::stop_requested()) return ErrorValue::stopped();
    BR_ASSIGN(Storage sr, scratch(plan->scratch_len()));
    BR_ASSIGN(Storage si, scratch(plan->scratch_len()));
    plan->run(re.base(), im.base(), sr.ptr(), si.ptr());
    BR_TRY(scope.status());
    return complex_vec_to_array(std::move(re), std::move(im));
}

}  // namespace

Result<NdArray> py_fft_ndarray(const NdArray& a) {
    return complex_transform(a, Direction::Forward);
}

Result<NdArray> py_ifft_ndarray(const NdArray& a) {
    return complex_transform(a, Direction::Inverse);
}

Result<NdArray> py_rfft_ndarray(const NdArray& a) {
    const size_t n = (size_t)a.size();
    if (!a.imag && n >= 2 && n % 2 == 0) return real_transform(a.data);
    BR_ASSIGN(NdArray full, complex_transform(a, Direction::Forward));
    const size_t keep = std::min(n / 2 + 1, n);
    if (keep == n) return full;
    BR_ASSIGN(Array re, vector_of(keep));
    BR_ASSIGN(Array im, vector_of(keep));
    std::copy_n(full.data.base(), keep, re.base());
    std::copy_n(full.imag->base(), keep, im.base());
    return complex_vec_to_array(std::move(re), std::move(im));
}

namespace {

// The input extended to N values: the first m as they stand, then the mirror of the conjugates
// where N - j < m, zeros between. m is at most N/2 + 1: values beyond the Hermitian half of a
// length-N spectrum are not part of it, so a longer input is cut there rather than copied past the
// middle, where the mirror belongs.
struct Extension {
    const double* xr;
    const double* xi;  // nullptr for a real input
    uint64_t m, N;
    void at(uint64_t j, double& re, double& im) const {
        if (j < m) {
            re = xr[j];
            im = xi ? xi[j] : 0.0;
        } else if (N - j < m) {
            re = xr[N - j];
            im = xi ? -xi[N - j] : -0.0;
        } else {
            re = im = 0.0;
        }
    }
};

// Odd N: the full inverse transform of the extension, built in the result's storage.
Status irfft_full(const Extension& z, double* out) {
    const uint64_t N = z.N;
    BR_ASSIGN(Storage zi_store, scratch(N));
    double* zi = zi_store.ptr();
    for (uint64_t j = 0; j < N; ++j) z.at(j, out[j], zi[j]);
    if (N > 1) {
        std::shared_ptr<const Plan> plan = inverse_planner().plan(N);
        if (pool::stop_requested()) return ErrorValue::stopped();
        BR_ASSIGN(Storage sr, scratch(plan->scratch_len()));
        BR_ASSIGN(Storage si, scratch(plan->scratch_len()));
        plan->run(out, zi, sr.ptr(), si.ptr());
        if (pool::stop_requested()) return ErrorValue::stopped();
    }
    scale_by(out, N, 1.0 / (double)N);
    return {};
}

// Even N = 2H: the real part of the inverse transform of z is the inverse transform of its
// Hermitian part h_k = (z_k + conj z_(N-k)) / 2, a real sequence whose even samples come from
// E_k = h_k + h_(k+H) and odd samples from O_k = (h_k - h_(k+H)) e^(2*pi*i*k/N): one complex
// transform of half the length on E + iO gives the even samples as real parts, the odd as imaginary.
Status irfft_half(const Extension& z, double* out) {
    const uint64_t N = z.N, H = N / 2;
    std::shared_ptr<const RealPlan> plan = inverse_planner().real_plan(N);
    if (pool::stop_requested()) return ErrorValue::stopped();
    const double* wr = plan->wr();
    const double* wi = plan->wi();
    BR_ASSIGN(Storage ar_store, scratch(H));
    BR_ASSIGN(Storage ai_store, scratch(H));
    double* ar = ar_store.ptr();
    double* ai = ai_store.ptr();
    for (uint64_t k = 0; k < H; ++k) {
        double ar0, ai0, br, bi, cr, ci, dr, di;
        z.at(k, ar0, ai0);
        z.at(k ? N - k : 0, br, bi);
        z.at(k + H, cr, ci);
        z.at(H - k, dr, di);
        const double h0r = 0.5 * (ar0 + br), h0i = 0.5 * (ai0 - bi);
        const double h1r = 0.5 * (cr + dr), h1i = 0.5 * (ci - di);
        const double er = h0r + h1r, ei = h0i + h1i;
        const double fr = h0r - h1r, fi = h0i - h1i;
        const double orr = fr * wr[k] - fi * wi[k], oi = fr * wi[k] + fi * wr[k];
        ar[k] = er - oi;
        ai[k] = ei + orr;
    }
    BR_ASSIGN(Storage sr, scratch(plan->scratch_len()));
    BR_ASSIGN(Storage si, scratch(plan->scratch_len()));
    plan->half().run(ar, ai, sr.ptr(), si.ptr());
    if (pool::stop_requested()) return ErrorValue::stopped();
    const double s = 1.0 / (double)N;
    for (uint64_t j = 0; j < H; ++j) {
        out[2 * j] = ar[j] * s;
        out[2 * j + 1] = ai[j] * s;
    }
    return {};
}

}  // namespace

Result<NdArray> py_irfft_ndarray(const NdArray& a, std::optional<uint64_t> n) {
    const uint64_t m = (uint64_t)a.size();
    if (m == 0) return NdArray(vector_of(0).value());
    const uint64_t N = n ? *n : 2 * m - 2;
    if (N > SIZE_MAX / 16) return vector_allocation_error(N);
    BR_ASSIGN(Array out, vector_of(N));
    if (N == 0) return NdArray(std::move(out));
    BR_ASSIGN(Flat xr, flat(a.data));
    Flat xi;
    if (a.imag) {
        BR_ASSIGN(xi, flat(*a.imag));
    }
    const Extension z{xr.p, xi.p, std::min(m, N / 2 + 1), N};
    pool::StopScope scope;  // long builds and transforms may be stopped by a signal
    BR_TRY(N % 2 ? irfft_full(z, out.base()) : irfft_half(z, out.base()));
    return NdArray(std::move(out));
}

}  // namespace brontel::fft
