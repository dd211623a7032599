// The exp, expm1, log, log1p, log2, log10, tanh, sinh, cosh and cbrt kernels for AVX2: 4 lanes (transcendental_lanes.h).
#include <cmath>
#include <cstdint>

#include "core/numerics/vector_level.h"
#include "mathematics/transcendental.h"
#include "mathematics/unary_rules.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <immintrin.h>

#pragma GCC push_options
// GCC 12 reads the intrinsics' deliberately undefined start values as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
BR_PRAGMA_TARGET_AVX2

#include "mathematics/transcendental_lanes.h"
#include "mathematics/hyperbolic_lanes.h"
#include "mathematics/atan_lanes.h"
#include "mathematics/asin_lanes.h"
#include "mathematics/tan_lanes.h"
#include "mathematics/rare_road_run.h"

namespace brontel::math {

namespace {
// Each wrapper gives the kernel templates one plain function address for the lanes their roads
// leave to the library and for the last n mod 4 elements; the <cmath> names are overloaded, so
// they have no single address of their own.
double library_exp(double v) { return std::exp(v); }
double library_log(double v) { return std::log(v); }
double library_log2(double v) { return std::log2(v); }
double library_log10(double v) { return std::log10(v); }
double library_expm1(double v) { return std::expm1(v); }
double library_log1p(double v) { return std::log1p(v); }
double library_tanh(double v) { return std::tanh(v); }
double library_sinh(double v) { return std::sinh(v); }
double library_cosh(double v) { return std::cosh(v); }
double library_atan(double v) { return std::atan(v); }
double library_asin(double v) { return std::asin(v); }
double library_acos(double v) { return std::acos(v); }
double library_tan(double v) { return std::tan(v); }
}  // namespace

// A piece goes by exp's main road alone, and it is redone over every road only where some lane
// left the main one.
void exp_run_avx2(const double* in, double* out, int64_t n) {
    tl::exp_run<4, &library_exp>(in, out, n);
}
void log_run_avx2(const double* in, double* out, int64_t n) {
    // Lanes that are not positive normal numbers, and the last n mod 4 elements, are overwritten
    // by library_log in a second pass over each piece.
    tl::lanes_run<4, &tl::log_lanes<4>, &library_log>(in, out, n);
}

void log2_run_avx2(const double* in, double* out, int64_t n) {
    tl::lanes_run<4, &tl::log2_lanes<4>, &library_log2>(in, out, n);
}
void log10_run_avx2(const double* in, double* out, int64_t n) {
    // Every lane takes the table road here; lanes whose x' lies near 1 are marked, and
    // log10_near_lanes finishes them over vectors of those lanes alone.
    tl::rare_road_run<4, &tl::log10_lanes<4>, &tl::log10_near_lanes<4>, &library_log10>(in, out, n);
}
void expm1_run_avx2(const double* in, double* out, int64_t n) {
    // The run computes expm1's head for a whole piece before any tail, so that the divisions of
    // many elements overlap.
    tl::expm1_run<4, &library_expm1>(in, out, n);
}
void tanh_run_avx2(const double* in, double* out, int64_t n) {
    tl::tanh_run<4, &library_tanh>(in, out, n);
}
void sinh_run_avx2(const double* in, double* out, int64_t n) {
    tl::sinh_run<4, &library_sinh>(in, out, n);
}
void cosh_run_avx2(const double* in, double* out, int64_t n) {
    tl::cosh_run<4, &library_cosh>(in, out, n);
}
void log1p_run_avx2(const double* in, double* out, int64_t n) {
    // At 4 lanes log1p uses the general run, because log1p_run's lean road requires 8 lanes.
    tl::lanes_run<4, &tl::log1p_lanes<4>, &library_log1p>(in, out, n);
}
void pow_run_avx2(const double* a, int64_t sa, const double* b, int64_t sb, double* out, int64_t n) {
    // No library function is passed: pow_run calls std::pow itself, with sa and sb each 0 or 1.
    tl::pow_run<4>(a, sa, b, sb, out, n);
}
void cbrt_run_avx2(const double* in, double* out, int64_t n) {
    // Unsettled roundings, zeros, subnormals, infinities and NaN go to the exact cube root, the
    // same reference the probe compares against.
    tl::lanes_run<4, &tl::cbrt_lanes<4>, &cbrt_correctly_rounded>(in, out, n);
}
void tan_run_avx2(const double* in, double* out, int64_t n) {
    tl::tan_run<4, &library_tan>(in, out, n);
}

void atan_run_avx2(const double* in, double* out, int64_t n) {
    tl::atan_run<4, &library_atan>(in, out, n);
}
void atan2_run_avx2(const double* a, int64_t sa, const double* b, int64_t sb, double* out, int64_t n) {
    tl::atan2_run<4>(a, sa, b, sb, out, n);
}
void asin_run_avx2(const double* in, double* out, int64_t n) {
    // asin and acos share one template; its second argument is true for acos.
    tl::arc_run<4, false, &library_asin>(in, out, n);
}
void acos_run_avx2(const double* in, double* out, int64_t n) {
    tl::arc_run<4, true, &library_acos>(in, out, n);
}

}  // namespace brontel::math

#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
