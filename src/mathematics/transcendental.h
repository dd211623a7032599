// The vector kernels of the C library's exp, expm1, log, log1p, log2, log10, tanh, sinh and cosh, each the library's own steps over 4 or 8
// lanes, and of the correctly rounded cube root (transcendental_lanes.h), and the choice whether
// to use them.
#pragma once

#include <cstdint>

namespace brontel::math {

enum class Transcendental { exp, log, cbrt, log2, log10, expm1, tanh, sinh, cosh, log1p, atan, asin, acos, tan };

// out[i] = f(in[i]) for i < n, bit for bit the C library's f.
using TranscendentalLoop = void (*)(const double* in, double* out, int64_t n);

// The kernel of `f` at the vector level in force, or nullptr where the map keeps the library's
// call: at the baseline level (the library fuses multiply-adds that SSE2 has not), and wherever
// the kernel gave other bits than the library on the probe set (transcendental.cpp) the first
// time it was asked for, as it would with another version of the library.
TranscendentalLoop transcendental_loop(Transcendental f);

// Whether `loop` gives the bits of the library's `f` (of the exact cube root) on the probe set.
bool transcendental_agrees(Transcendental f, TranscendentalLoop loop);

// out[i] = pow(a[i * sa], b[i * sb]) for i < n, with sa and sb each 0 (one number for every
// element) or 1, bit for bit the C library's pow.
using PowerLoop = void (*)(const double* a, int64_t sa, const double* b, int64_t sb, double* out, int64_t n);

// pow's kernel at the level in force, or nullptr, chosen as `transcendental_loop` chooses.
PowerLoop power_loop();

// Whether `loop` gives the bits of the library's pow on pow's probe set.
bool power_agrees(PowerLoop loop);

// out[i] = atan2(a[i * sa], b[i * sb]) (y first) as `PowerLoop`: atan2's kernel at the level in
// force, or nullptr, chosen as `transcendental_loop` chooses; and whether `loop` gives the
// library's bits on atan2's probe pairs.
PowerLoop arctan2_loop();
bool arctan2_agrees(PowerLoop loop);

#if defined(__x86_64__)
void pow_run_avx2(const double* a, int64_t sa, const double* b, int64_t sb, double* out, int64_t n);
void pow_run_avx512(const double* a, int64_t sa, const double* b, int64_t sb, double* out, int64_t n);
void exp_run_avx2(const double* in, double* out, int64_t n);
void log_run_avx2(const double* in, double* out, int64_t n);
void exp_run_avx512(const double* in, double* out, int64_t n);
void log_run_avx512(const double* in, double* out, int64_t n);
void cbrt_run_avx2(const double* in, double* out, int64_t n);
void log2_run_avx2(const double* in, double* out, int64_t n);
void log10_run_avx2(const double* in, double* out, int64_t n);
void log2_run_avx512(const double* in, double* out, int64_t n);
void log10_run_avx512(const double* in, double* out, int64_t n);
void expm1_run_avx2(const double* in, double* out, int64_t n);
void expm1_run_avx512(const double* in, double* out, int64_t n);
void tanh_run_avx2(const double* in, double* out, int64_t n);
void sinh_run_avx2(const double* in, double* out, int64_t n);
void cosh_run_avx2(const double* in, double* out, int64_t n);
void tanh_run_avx512(const double* in, double* out, int64_t n);
void sinh_run_avx512(const double* in, double* out, int64_t n);
void cosh_run_avx512(const double* in, double* out, int64_t n);
void log1p_run_avx2(const double* in, double* out, int64_t n);
void log1p_run_avx512(const double* in, double* out, int64_t n);
void cbrt_run_avx512(const double* in, double* out, int64_t n);
void atan_run_avx2(const double* in, double* out, int64_t n);
void atan_run_avx512(const double* in, double* out, int64_t n);
void atan2_run_avx2(const double* a, int64_t sa, const double* b, int64_t sb, double* out, int64_t n);
void atan2_run_avx512(const double* a, int64_t sa, const double* b, int64_t sb, double* out, int64_t n);
void asin_run_avx2(const double* in, double* out, int64_t n);
void asin_run_avx512(const double* in, double* out, int64_t n);
void acos_run_avx2(const double* in, double* out, int64_t n);
void acos_run_avx512(const double* in, double* out, int64_t n);
void tan_run_avx2(const double* in, double* out, int64_t n);
void tan_run_avx512(const double* in, double* out, int64_t n);
#endif

}  // namespace brontel::math
