// Loops that the compiler may vectorise are compiled for several instruction sets, so a default
// build vectorises on the machine it runs on without -march=native. Every copy applies the same
// element rule in the same order, so all of them give the same bits.
//
// `BR_VECTOR_CLONES` (AVX2 and baseline) are the compiler's clones, picked by the loader's
// resolvers from the processor's features while the library loads, before any of our code could
// read a cap: they follow the processor, not `vector_level()`. They serve the many small folds and
// passes of the families, where a clone is the same source loop for another instruction set; the
// hand-written kernels, the element loops and clip, which tests run at every level, go through
// `vector_level()` instead (vector_level.h, `at_vector_level`).
#pragma once

#include "core/vector_level.h"

#if defined(__x86_64__)
#define BR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BR_VECTOR_CLONES
#endif
