// What every road of the element-wise driver shares: the broadcast of two shapes, the stretched
// strides of each operand, the row-major copies of operands read across the result's order, the
// result's allocation and the pool's threshold and grain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/record/move.h"
#include "threadpool/thresholds.h"

namespace brontel::binary {

// The common shape of two shapes aligned from the last axis (each pair equal or one of them 1,
// the other taken, so 1 and 0 give 0); nullopt when a pair fits neither way.
std::optional<Shape> broadcast_shape(std::span<const int64_t> sa, std::span<const int64_t> sb);
// The product of the non-zero lengths fits a signed 64-bit count.
bool countable(std::span<const int64_t> shape);

// Strides of an operand of `shape` padded on the left and stretched onto `out`: kept where the
// lengths agree, 0 where a length 1 is repeated; false when an axis can be neither.
bool stretch_strides(std::span<const int64_t> shape, std::span<const int64_t> strides, std::span<const int64_t> out,
                     Strides& result);

// An operand's row-major copy that the work itself fills: pooled work piece by piece, each piece
// the part that it then reads, so that the copy is written and read by the same thread while it
// is still in that thread's cache (serial work fills it whole first).
struct PieceCopy {
    View source;
    double* copy = nullptr;
};
// Fills positions [begin, end) of the copy, when there is one.
inline void fill_piece(const PieceCopy* piece, int64_t begin, int64_t end) {
    if (piece) move_flat_range(piece->source, piece->copy, begin, end);
}

// The stretch of both operands onto their common shape (the general case of the driver).
struct Broadcast {
    Shape shape;              // output shape
    Strides a_strides;        // operands' strides stretched onto `shape` (0 on repeated axes)
    Strides b_strides;
    const double* a_base = nullptr;
    const double* b_base = nullptr;
    bool column_major = false;    // the result's order: the layout rule for the operands' row-major
                                  // copies stretched (an operand that is row-major is its own
                                  // copy); set only when one of them is not row-major
    std::optional<Array> a_copy;  // row-major copies of operands that are not row-major, once made
    std::optional<Array> b_copy;
    PieceCopy piece;              // a copy left to zip_into to fill (none while `copy` is null):
                                  // only one operand can have the output's shape here, as operands
                                  // of one shape take the driver's first case
    const PieceCopy* piece_copy() const { return piece.copy ? &piece : nullptr; }
};
// ValueError "Incompatible shapes for broadcasting: [..] and [..]" or "Broadcasting failed".
// The operands are stretched where they are; `read_copies` turns them to row-major copies.
Result<Broadcast> plan_broadcast(const Array& a, const Array& b);
// Reads the operands that are not row-major from row-major copies. The copy of an operand of the
// output's own shape (of up to four axes) is allocated here and described in `piece`, to be
// filled by the work (zip_into); others are made here.
Status read_copies(Broadcast& bc, const Array& a, const Array& b);

// Output of an element-wise computation, uninitialised. MemoryError when it cannot be made.
Result<Array> new_output(std::span<const int64_t> shape, bool column_major);

inline bool pooled(int64_t n) { return n > 0 && (uint64_t)n >= (uint64_t)pool::thresholds().cheap; }

// Elements per chunk of pooled work, large enough to pay for the hand-over.
inline constexpr int64_t kGrain = 16384;

}  // namespace brontel::binary
