// The element mover: the one routine that copies elements between two strided layouts of the
// same shape. Row-major copies (Array::copy_row_major), flattening, permuted copies, joins and
// tiling all end here.
#pragma once

#include <cstdint>
#include <span>

#include "core/record/array.h"

namespace brontel {

// Copies every element of `src` to the destination whose element with all indices 0 is `dst` and
// whose strides are `dst_strides` (one per axis of `src`). The destination is walked in its
// storage order: length-1 axes dropped, evenly strided axes merged, contiguous runs copied as
// blocks, stride-0 source runs written as fills; when the source runs across the destination's
// order (a transposing copy) the walk goes tile by tile, so the lines of both sides stay in
// cache. The two must not overlap, and the destination must not write one place twice.
// Calling thread only (it may allocate for views of more than eight long axes).
void move_elements(const View& src, double* dst, std::span<const int64_t> dst_strides);

// Whether move_elements(src, ..., dst_strides) reads the source across the destination's order,
// tile by tile (a transposing copy): the moves that gain from being spread over several threads,
// where a plain copy of runs already goes at the memory's speed.
bool move_transposes(const View& src, std::span<const int64_t> dst_strides);

// Copies the elements of `src` whose positions in row-major index order are [begin, end) to the
// same positions of `dst`, the row-major storage of src's shape: the part of a row-major copy that
// one piece of pooled work reads. Any thread, for views of up to four axes (nothing is allocated).
void move_flat_range(const View& src, double* dst, int64_t begin, int64_t end);

// Copies n contiguous elements (the two runs must not overlap). Runs of 2 KiB or more go through
// a vector loop of our own: the C library's copy of such runs (rep movsb) reaches a fraction of the
// memory's speed on some processors, depending on the relative alignment of the two runs.
void copy_run(double* dst, const double* src, int64_t n);

// A tile of a transposition proper, exchanged in registers: d[r * dr + c] = s[r + c * sc] for
// r < rows, c < cols (sc may be 0: each s[r] repeated along its row). The kernel of the vector
// level in force, for a call to pick once before its loop over tiles.
using TransposeTile = void (*)(const double* s, int64_t sc, double* d, int64_t dr, int64_t rows, int64_t cols);
TransposeTile transpose_tile_kernel();

// Sets every element of a strided destination to `value`, in the same walk.
void fill_elements(double* dst, std::span<const int64_t> shape, std::span<const int64_t> strides, double value);

}  // namespace brontel
