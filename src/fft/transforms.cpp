// py_fft_ndarray, py_ifft_ndarray, py_rfft_ndarray, py_irfft_ndarray. The complex sequence is kept
// as two arrays, real parts and imaginary parts, which are the result's own two parts: the input is
// copied into them once, the plan transforms them in place, and they become the result.
#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/vector_clones.h"
#include "fft/fft.h"
#include "fft/planner.h"

namespace brontel::fft {
namespace {

Result<Array> vector_of(size_t n, bool zeroed = false) {
    if (n > (size_t)INT64_MAX) return memory_error();
    const int64_t shape[1] = {(int64_t)n};
    return Array::empty(shape, zeroed);
}

Result<Storage> scratch(size_t n) {
    if (n == 0) return Storage();
    Storage s = Storage::allocate(n);
    if (!s.ptr()) return memory_error();
    return s;
}

// The result of the complex transforms: both parts always present, so the dtype is complex128
// also for an empty result or one whose imaginary parts are all zero.
NdArray complex_vec_to_array(Array re, Array im) { return NdArray(std::move(re), std::move(im)); }

// Plans and tables are held in std::vector: a table that cannot be held is a MemoryError.
template <class F>
Result<NdArray> guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return memory_error();
    } catch (const std::length_error&) {
        return memory_error();
    }
}

BR_VECTOR_CLONES void scale_by(double* __restrict p, size_t n, double s) {
    for (size_t i = 0; i < n; ++i) p[i] *= s;
}

BR_VECTOR_CLONES void deinterleave(const double* __restrict x, size_t h, double* __restrict even,
                                   double* __restrict odd) {
    for (size_t j = 0; j < h; ++j) {
        even[j] = x[2 * j];
        odd[j] = x[2 * j + 1];
    }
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
        plan->run(re.base(), im.base(), sr.ptr(), si.ptr());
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
    const size_t n = (size_t)x.size(), h = n / 2;
    BR_ASSIGN(Array re, vector_of(h + 1));
    BR_ASSIGN(Array im, vector_of(h + 1));
    BR_ASSIGN(Flat src, flat(x));
    deinterleave(src.p, h, re.base(), im.base());
    src.copy.reset();
    std::shared_ptr<const RealPlan> plan = forward_planner().real_plan(n);
    BR_ASSIGN(Storage sr, scratch(plan->scratch_len()));
    BR_ASSIGN(Storage si, scratch(plan->scratch_len()));
    plan->run(re.base(), im.base(), sr.ptr(), si.ptr());
    return complex_vec_to_array(std::move(re), std::move(im));
}

}  // namespace

Result<NdArray> py_fft_ndarray(const NdArray& a) {
    return guarded([&] { return complex_transform(a, Direction::Forward); });
}

Result<NdArray> py_ifft_ndarray(const NdArray& a) {
    return guarded([&] { return complex_transform(a, Direction::Inverse); });
}

Result<NdArray> py_rfft_ndarray(const NdArray& a) {
    return guarded([&]() -> Result<NdArray> {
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
    });
}

Result<NdArray> py_irfft_ndarray(const NdArray& a, std::optional<uint64_t> n) {
    return guarded([&]() -> Result<NdArray> {
        const uint64_t m = (uint64_t)a.size();
        if (m == 0) return NdArray(vector_of(0).value());
        const uint64_t N = n ? *n : 2 * m - 2;
        if (N > SIZE_MAX / 16) return memory_error();
        // z's real parts are built in the result's storage and scaled there; the imaginary parts
        // and the plan's scratch live for the call.
        BR_ASSIGN(Array out, vector_of(N));
        BR_ASSIGN(Storage zi_store, scratch(N));
        double* zr = out.base();
        double* zi = zi_store.ptr();
        BR_ASSIGN(Flat xr, flat(a.data));
        Flat xi;
        if (a.imag) {
            BR_ASSIGN(xi, flat(*a.imag));
        }
        const uint64_t direct = std::min(N, m);
        for (uint64_t j = 0; j < direct; ++j) {
            zr[j] = xr.p[j];
            zi[j] = xi.p ? xi.p[j] : 0.0;
        }
        for (uint64_t j = direct; j < N; ++j) {
            if (N - j < m) {
                zr[j] = xr.p[N - j];
                zi[j] = xi.p ? -xi.p[N - j] : -0.0;
            } else {
                zr[j] = 0.0;
                zi[j] = 0.0;
            }
        }
        xr.copy.reset();
        xi.copy.reset();
        if (N > 1) {
            std::shared_ptr<const Plan> plan = inverse_planner().plan(N);
            BR_ASSIGN(Storage sr, scratch(plan->scratch_len()));
            BR_ASSIGN(Storage si, scratch(plan->scratch_len()));
            plan->run(zr, zi, sr.ptr(), si.ptr());
        }
        if (N > 0) scale_by(zr, N, 1.0 / (double)N);
        return NdArray(std::move(out));
    });
}

}  // namespace brontel::fft
