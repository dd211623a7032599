// The slab remap: a row-major result built from a row-major source along one axis. Seen along the
// axis, both are `outer` blocks of slabs of `inner` elements (the source's blocks `len` slabs
// long, the result's as long as its plan makes them); every result block is laid out by the same
// plan, a list of runs of consecutive source slabs. Deletion, insertion, repetition along an axis
// and compression are each a plan.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/record/array.h"
#include "core/record/axis.h"
#include "core/errors/error.h"

namespace brontel::manip {

struct SlabRun {
    int64_t first = 0;    // first slab of the run in its source block
    int64_t count = 0;    // slabs in the run
    int64_t times = 1;    // the run written this many times in a row
    bool values = false;  // taken from the second source (inserted values) instead of the input
};

// A source of slabs: block o starts at base + o * block (block 0: every outer index reads the
// same block).
struct SlabSource {
    const double* base = nullptr;
    int64_t block = 0;
};

// Writes outer blocks of the plan's runs, each slab `inner` elements, to `out` in row-major order.
void remap_slabs(double* out, int64_t outer, int64_t inner, std::span<const SlabRun> plan, SlabSource input,
                 SlabSource values = {});

// Result slabs of one block under `plan`: the sum of count * times (the caller bounds it).
int64_t plan_length(std::span<const SlabRun> plan);

// Writes `n` elements from `src` `times` times in a row at `out`; returns the end.
double* write_repeated(double* out, const double* src, int64_t n, int64_t times);

// Fills `total` elements at `out` with src[i mod n] (n >= 1).
void cyclic_fill(double* out, int64_t total, const double* src, int64_t n);

// Checked products and sums of sizes taken from user input: nullopt beyond int64.
inline std::optional<int64_t> mul_size(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}
inline std::optional<int64_t> add_size(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

}  // namespace brontel::manip
