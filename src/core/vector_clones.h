// Loops that the compiler may vectorise are compiled for several instruction sets, so a default
// build vectorises on the machine it runs on without -march=native. Every copy applies the same
// element rule in the same order, so all of them give the same bits.
//
// `BR_VECTOR_CLONES` (AVX2 and baseline) are the compiler's clones, picked by the loader from the
// processor's features before any of our code runs, so they follow the processor and not the cap
// of `vector_level()`. They are the many small folds and passes of the families; their copies are
// the same source loop, and the element loops, clip and the hand-written kernels, which carry the
// element rules, go through `vector_level()` (vector_level.h, `at_vector_level`).
#pragma once

#include "core/vector_level.h"

#if defined(__x86_64__)
#define BR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BR_VECTOR_CLONES
#endif
