// The join and the reader of its input lists. Every function that lays arrays one after
// another along an axis (the five joins, tile, and what builds on them) ends in join_views.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/record/function_ref.h"
#include "core/binding/object.h"

namespace brontel::manip {

// Strides of a joined result: the joined axis slowest in storage. A join along axis 0 is
// row-major, one along the last of two or more axes column-major (the first axis fastest), one
// along any other axis keeps the other axes row-major inside it. A result that is row-major by
// its longer axes has row-major strides on its length-1 axes too.
Strides joined_strides(std::span<const int64_t> shape, size_t axis);

// A part of a join; a null base stands for a part of zeros (the imaginary part of a real input).
// A large join calls it from the pool's workers too: it only reads, and touches no Python object.
using JoinPart = FunctionRef<View(size_t)>;

// The join: parts 0 .. count-1 (count >= 1) one after another along `axis`, every other index
// unchanged; the result is allocated once (joined_strides) and each part copied straight into its
// segment (on the pool, in pieces, when a large part is read across the result's order).
// Refusals, in this order: ShapeError OutOfBounds (axis not below the first part's number of
// axes), IncompatibleShape (a part whose shape without `axis` differs from the first's, other
// ranks included), Overflow (the joined length or the element count beyond int64); MemoryError.
Result<Array> join_views(size_t axis, size_t count, JoinPart part);

// The items of a list argument of a join, each held and shared-borrowed until the list is
// dropped; the same array may appear several times.
class ArrayList {
public:
    ArrayList() = default;
    ArrayList(const ArrayList&) = delete;
    ArrayList& operator=(const ArrayList&) = delete;
    ~ArrayList();

    size_t size() const { return items_.size(); }
    const NdArray& operator[](size_t i) const { return ndarray_of(items_[i]); }
    bool any_complex() const;

private:
    friend Status read_array_list(PyObject* arrays, ArrayList& out);
    SmallVec<PyObject*, 8> items_;
};

// A list (or list subclass) of ndarrays, read in order into an empty `out`. Errors carry no argument note: TypeError
// type mismatch naming 'list' for anything else, 'ndarray' for an item of another type;
// RuntimeError "Already mutably borrowed" for an item borrowed exclusively; ValueError
// "Need at least one array" for an empty list.
Status read_array_list(PyObject* arrays, ArrayList& out);

// The stack: the arrays of `list`, all of one shape, joined along a new axis at `axis` (at most
// their number of axes); both parts, a real input giving zeros to the imaginary part. Every
// input is seen with a length-1 axis inserted over its storage, which needs row-major storage:
// ShapeError IncompatibleLayout otherwise.
Result<NdArray> stack_arrays(const ArrayList& list, size_t axis);

}  // namespace brontel::manip
