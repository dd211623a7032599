// Loops that the compiler may vectorise are compiled for several instruction sets and picked at
// load time, so a default build vectorises on the machine it runs on without -march=native. Every
// clone applies the same element rule in the same order, so all of them give the same bits.
#pragma once

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define BR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BR_VECTOR_CLONES
#endif
