// Loops that the compiler may vectorise are compiled for several instruction sets and picked at
// load time, so a default build vectorises on the machine it runs on without -march=native. Every
// clone applies the same element rule in the same order, so all of them give the same bits.
#pragma once

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define BR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// The element loops of the one- and two-operand drivers, which run over arrays that sit in cache
// below the pool thresholds, also get an AVX-512 clone (512-bit vectors).
#define BR_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define BR_VECTOR_CLONES
#define BR_WIDE_CLONES
#endif

// Loops written with intrinsics, for operations the compiler does not vectorise on its own (the
// rounding instructions under trapping maths): one function per instruction set, chosen per call
// by `vector_level()`, each giving the bits the scalar rule gives.
#if defined(__x86_64__)
#define BR_HAVE_X86_KERNELS 1
#define BR_TARGET_AVX512 __attribute__((target("avx512f")))
#define BR_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace brontel {

enum class VectorLevel { baseline, avx2, avx512 };

// The widest level this processor and the operating system support, found once.
inline VectorLevel vector_level() {
    static const VectorLevel level = [] {
#if defined(BR_HAVE_X86_KERNELS)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return VectorLevel::avx512;
        if (__builtin_cpu_supports("avx2")) return VectorLevel::avx2;
#endif
        return VectorLevel::baseline;
    }();
    return level;
}

}  // namespace brontel
