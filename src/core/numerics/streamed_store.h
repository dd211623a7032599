// Writes that bypass the caches, for results too large to stay in them: an ordinary store first
// reads the line it writes (read for ownership), so a result far larger than the caches costs a
// read of its whole size that a streaming store does not. Smaller results stay in the caches,
// where the next operation finds them, and take ordinary stores.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/numerics/vector_level.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <emmintrin.h>
#endif

namespace brontel {

// Results of at least this many doubles (32 MiB) are written with streaming stores.
inline constexpr int64_t kStreamedElems = int64_t(4) << 20;

// n doubles from `from` to `to`, `to` 16-byte aligned and n even. The stores are weakly ordered:
// stream_fence() before anyone else may read them.
[[gnu::always_inline]] inline void stream_doubles(double* __restrict to, const double* __restrict from, int64_t n) {
#if defined(BR_HAVE_X86_KERNELS)
    for (int64_t i = 0; i < n; i += 2) _mm_stream_pd(to + i, _mm_loadu_pd(from + i));
#else
    std::memcpy(to, from, (size_t)n * sizeof(double));
#endif
}

[[gnu::always_inline]] inline void stream_fence() {
#if defined(BR_HAVE_X86_KERNELS)
    _mm_sfence();
#endif
}

// Elements before `to` reaches a 64-byte boundary (at most n).
inline int64_t to_line_start(const double* to, int64_t n) {
    const int64_t head = (int64_t)(((64 - ((uintptr_t)to & 63)) & 63) / sizeof(double));
    return head < n ? head : n;
}

// A copy of n doubles through streaming stores (an ordinary copy below kStreamedElems).
inline void streamed_copy(double* to, const double* from, int64_t n) {
    if (n < kStreamedElems) {
        std::memcpy(to, from, (size_t)n * sizeof(double));
        return;
    }
    const int64_t head = to_line_start(to, n);
    std::memcpy(to, from, (size_t)head * sizeof(double));
    const int64_t body = (n - head) & ~int64_t(7);
    stream_doubles(to + head, from + head, body);
    std::memcpy(to + head + body, from + head + body, (size_t)(n - head - body) * sizeof(double));
    stream_fence();
}

}  // namespace brontel
