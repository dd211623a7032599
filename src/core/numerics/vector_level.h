// The instruction-set levels of the vector kernels, and the one choice among them.
//
// Each level is one list of processor features. Its kernels are compiled for exactly that list
// (`BR_TARGET_AVX2`/`BR_TARGET_AVX512` on a function, `BR_PRAGMA_TARGET_AVX2`/`_AVX512` over a file),
// and `vector_level()` picks the level only when the processor reports every feature of the list,
// so no kernel meets an instruction its processor lacks (a virtual machine may offer AVX-512 without
// BMI2, for instance). The environment variable BRONTEL_VECTOR_LEVEL (`baseline`, `avx2` or
// `avx512`), read once while the module is imported, caps the level, so tests can run every lower
// road on any machine; any other value is ignored. Every level gives the same bits, but for the
// sign of a NaN that the Fourier transforms, convolve or correlate compute from an input holding
// NaN or an infinity.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

// X(feature) for each feature of a level, with S between two of them.
#define BR_LEVEL_AVX2_FEATURES(X, S) X(avx2) S X(fma) S X(bmi) S X(bmi2) S X(popcnt)
#define BR_LEVEL_AVX512_FEATURES(X, S) \
    BR_LEVEL_AVX2_FEATURES(X, S) S X(avx512f) S X(avx512dq) S X(avx512vl) S X(avx512bw) S X(avx512cd)

#define BR_LEVEL_NAME_(f) #f
#define BR_LEVEL_CHECK_(f) __builtin_cpu_supports(#f)
#define BR_LEVEL_PRAGMA_(x) _Pragma(#x)
#define BR_LEVEL_PRAGMA_TARGET_(s) BR_LEVEL_PRAGMA_(GCC target(s))

#if defined(__x86_64__)
#define BR_HAVE_X86_KERNELS 1
// "avx2,fma,..." as one string.
#define BR_TARGET_STRING_AVX2 BR_LEVEL_AVX2_FEATURES(BR_LEVEL_NAME_, ",")
#define BR_TARGET_STRING_AVX512 BR_LEVEL_AVX512_FEATURES(BR_LEVEL_NAME_, ",")
#define BR_TARGET_AVX2 __attribute__((target(BR_TARGET_STRING_AVX2)))
#define BR_TARGET_AVX512 __attribute__((target(BR_TARGET_STRING_AVX512)))
// For a file of one level's kernels: the line `BR_PRAGMA_TARGET_AVX512` after the system headers.
#define BR_PRAGMA_TARGET_AVX2 BR_LEVEL_PRAGMA_TARGET_(BR_TARGET_STRING_AVX2)
#define BR_PRAGMA_TARGET_AVX512 BR_LEVEL_PRAGMA_TARGET_(BR_TARGET_STRING_AVX512)
#endif

namespace brontel {

enum class VectorLevel { baseline, avx2, avx512 };

namespace detail {

// The cap that BRONTEL_VECTOR_LEVEL names, or the highest level when it names none.
inline VectorLevel level_cap(const char* s) {
    if (s != nullptr) {
        if (std::strcmp(s, "baseline") == 0) return VectorLevel::baseline;
        if (std::strcmp(s, "avx2") == 0) return VectorLevel::avx2;
    }
    return VectorLevel::avx512;
}

inline VectorLevel detect_level() {
#if defined(BR_HAVE_X86_KERNELS)
    __builtin_cpu_init();
    if (BR_LEVEL_AVX512_FEATURES(BR_LEVEL_CHECK_, &&)) return VectorLevel::avx512;
    if (BR_LEVEL_AVX2_FEATURES(BR_LEVEL_CHECK_, &&)) return VectorLevel::avx2;
#endif
    return VectorLevel::baseline;
}

}  // namespace detail

// The level in force. Decided once by `choose_vector_level()`, which the module's initialisation
// calls on the importing thread before any kernel runs; afterwards it never changes, so it is a
// plain load wherever code dispatches. Zero (baseline) until then.
inline VectorLevel g_vector_level = VectorLevel::baseline;

// Decides the level: the widest one this processor and the operating system support, under the cap
// that BRONTEL_VECTOR_LEVEL names (read here, once; later calls change nothing).
inline void choose_vector_level() {
    static const bool chosen = [] {
        const VectorLevel found = detail::detect_level();
        const VectorLevel cap = detail::level_cap(std::getenv("BRONTEL_VECTOR_LEVEL"));
        g_vector_level = found < cap ? found : cap;
        return true;
    }();
    (void)chosen;
}

// The level of every dispatched kernel.
inline VectorLevel vector_level() { return g_vector_level; }

namespace detail {

// The parameters of a per-level body. The wrappers below pass copies, so a body's non-const
// reference parameter would write into the wrapper's copy, not the caller's object.
template <class F>
struct BodyParameters {
    static_assert(sizeof(F) == 0, "a per-level body is a function, passed as &name_body");
};
template <class R, class... P>
struct BodyParameters<R (*)(P...)> {
    static constexpr bool writes_through_reference =
            ((std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>) || ...);
};
template <class R, class... P>
struct BodyParameters<R (*)(P...) noexcept> : BodyParameters<R (*)(P...)> {};

template <auto Body>
inline constexpr bool body_takes_copies = !BodyParameters<decltype(Body)>::writes_through_reference;

}  // namespace detail

#define BR_BODY_TAKES_COPIES_(Body)                                                                     \
    static_assert(detail::body_takes_copies<Body>,                                                      \
                  "a per-level body gets copies of its arguments: take what it writes as a pointer (or " \
                  "return it), never as a non-const reference")

// Body(a...) compiled once per level and run at `vector_level()`: for loops the compiler
// vectorises, which follow the cap as the hand-written kernels do. Body is a function marked
// `[[gnu::always_inline]]`, so each wrapper holds its own copy compiled for its level (a body
// called out of line would run baseline code at every level; the build checks that no wrapper
// calls its body). The wrappers are plain functions (a caller may keep a pointer to the one it
// picked), none inlined into its caller, which keeps only the choice and one call. A call picks
// the level once: a body that runs many short runs takes the whole loop over them, not one run.
template <auto Body, class... A>
[[gnu::noinline]] decltype(auto) at_level_baseline(A... a) {
    BR_BODY_TAKES_COPIES_(Body);
    return Body(a...);
}
#if defined(BR_HAVE_X86_KERNELS)
template <auto Body, class... A>
BR_TARGET_AVX2 decltype(auto) at_level_avx2(A... a) {
    BR_BODY_TAKES_COPIES_(Body);
    return Body(a...);
}
template <auto Body, class... A>
BR_TARGET_AVX512 decltype(auto) at_level_avx512(A... a) {
    BR_BODY_TAKES_COPIES_(Body);
    return Body(a...);
}
#endif

// `at_vector_level<&body<Narrow>, &body<Wide>>(...)` runs its first body at baseline and its
// second at the wider levels: for a loop written over a vector type that SSE2 handles badly
// (GCC lowers a four-double vector there one element at a time through memory), the baseline copy
// instantiated with a narrower type (folds.h) or other instructions (the random engine's shifts).
template <auto Body, auto WideBody = Body, class... A>
inline decltype(auto) at_vector_level(A... a) {
#if defined(BR_HAVE_X86_KERNELS)
    switch (vector_level()) {
        case VectorLevel::avx512: return at_level_avx512<WideBody>(a...);
        case VectorLevel::avx2: return at_level_avx2<WideBody>(a...);
        default: break;
    }
#endif
    return at_level_baseline<Body>(a...);
}

namespace detail {

template <auto Body, auto WideBody, class F>
struct LevelBodies;
template <auto Body, auto WideBody, class R, class... P>
struct LevelBodies<Body, WideBody, R (*)(P...)> {
    using Fn = R (*)(std::decay_t<P>...);
    static Fn pick() {
#if defined(BR_HAVE_X86_KERNELS)
        switch (vector_level()) {
            case VectorLevel::avx512: return &at_level_avx512<WideBody, std::decay_t<P>...>;
            case VectorLevel::avx2: return &at_level_avx2<WideBody, std::decay_t<P>...>;
            default: break;
        }
#endif
        return &at_level_baseline<Body, std::decay_t<P>...>;
    }
};
template <auto Body, auto WideBody, class R, class... P>
struct LevelBodies<Body, WideBody, R (*)(P...) noexcept> : LevelBodies<Body, WideBody, R (*)(P...)> {};

}  // namespace detail

// The wrapper that `at_vector_level<Body, WideBody>` would call, as a plain function pointer (its
// parameters are the body's, taken by value): for a call that runs one body many times (a loop
// over lines or chunks), picked once before the loop.
template <auto Body, auto WideBody = Body>
inline auto pick_body() {
    return detail::LevelBodies<Body, WideBody, decltype(Body)>::pick();
}

// Kernels chosen once per call from a table: one entry per level, a lower level's kernel standing
// in where a level has none of its own. For hand-written kernels (the vector sorts, partition,
// the copies of the element mover), which are separate functions per level rather than one body.
// A table is declared once, with `BR_PER_LEVEL`:
//
//     constexpr PerLevel<Fn> kCopy = BR_PER_LEVEL(copy_baseline, copy_avx2, copy_avx2);
//
// Where the processor is not x86 the wider kernels are not compiled (they stand under
// `#if defined(BR_HAVE_X86_KERNELS)`, with their intrinsics) and the baseline kernel fills every
// slot. An entry with a comma of its own (a template's arguments) goes in parentheses.
#if defined(BR_HAVE_X86_KERNELS)
#define BR_PER_LEVEL(baseline, avx2, avx512) {baseline, avx2, avx512}
#else
#define BR_PER_LEVEL(baseline, avx2, avx512) {baseline, baseline, baseline}
#endif

template <class T>
struct PerLevel {
    T baseline;
    T avx2;
    T avx512;
    const T& pick() const {
        switch (vector_level()) {
            case VectorLevel::avx512: return avx512;
            case VectorLevel::avx2: return avx2;
            default: return baseline;
        }
    }
};

}  // namespace brontel
