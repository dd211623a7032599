// insert_rs and delete_rs: flat forms over the logical element list, axis forms as slab remaps.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/record/axis.h"
#include "manipulation/copies.h"
#include "manipulation/manipulation.h"
#include "manipulation/slabs.h"
#include "statistics/axis_plan.h"

namespace brontel::manip {
namespace {

// Positions in 0 .. last, sorted: below 0 the length is added once; an index still outside is
// NumPy's IndexError rather than a position at the end (insertion takes last = len, deletion
// last = len - 1).
Result<std::vector<int64_t>> checked_positions(std::span<const int64_t> indices, int64_t len, int64_t last,
                                               size_t axis) {
    std::vector<int64_t> p;
    p.reserve(indices.size());
    for (int64_t x : indices) {
        // Example, length 5: -2 becomes 3, while -7 stays outside and is refused; 5 is allowed for
        // insertion (last = 5) but not for deletion (last = 4).
        const uint64_t j = position_from_end(x, (uint64_t)len);
        if (last < 0 || j > (uint64_t)last)  // (deletion from an empty array has no position)
            return index_error("index " + std::to_string(x) + " is out of bounds for axis " + std::to_string(axis) +
                               " with size " + std::to_string(len));
        p.push_back((int64_t)j);
    }
    // Sorting makes the result independent of the order the indices were given; duplicates are
    // kept here, and the flat insertion relies on them.
    std::sort(p.begin(), p.end());
    return p;
}

// The positions must already be sorted, as std::unique only merges neighbours; a repeated index
// then counts once.
void merge_duplicates(std::vector<int64_t>& p) { p.erase(std::unique(p.begin(), p.end()), p.end()); }

// An empty len means the new axis length overflowed; the error names the wanted length in unsigned
// form instead.
Result<Shape> with_axis_length(const Shape& shape, size_t b, std::optional<int64_t> len, uint64_t wanted) {
    if (!len) {
        std::vector<uint64_t> s(shape.begin(), shape.end());
        s[b] = wanted;
        return allocation_error(s);
    }
    Shape s = shape;
    s[b] = *len;
    return s;
}

Result<Array> insert_flat(const Array& src, std::span<const int64_t> indices, std::span<const double> values) {
    const int64_t n = src.size(), m = (int64_t)values.size(), k = (int64_t)indices.size();
    // The positions are checked before the early return, so a bad index is refused even when there
    // are no values.
    BR_ASSIGN(const std::vector<int64_t> pos, checked_positions(indices, n, n, 0));
    if (indices.empty() || values.empty()) return flat_copy(src);
    // Example: n = 4, indices [1, 1], values [v0, v1] give 4 + 2x2 = 8 elements: a0, v0, v1, v0,
    // v1, a1, a2, a3, since each duplicate inserts the values again.
    const std::optional<int64_t> added = mul_size(k, m);
    const std::optional<int64_t> total = added ? add_size(n, *added) : std::nullopt;
    // The length that would have been needed is computed in 128 bits so the error can name it even
    // when it exceeds int64.
    if (!total) return vector_allocation_error((unsigned __int128)n + (unsigned __int128)k * (uint64_t)m);
    BR_ASSIGN(Array out, Array::empty(Shape{*total}));
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(src));
    double* o = out.base();
    int64_t prev = 0;
    for (int64_t p : pos) {
        o = write_repeated(o, in.ptr + prev, p - prev, 1);
        o = write_repeated(o, values.data(), m, 1);
        prev = p;
    }
    write_repeated(o, in.ptr + prev, n - prev, 1);
    return out;
}

Result<Array> insert_along(const Array& src, std::span<const int64_t> indices, std::span<const double> values,
                           size_t b) {
    if (indices.empty()) return src.to_row_major();
    const LaneGeometry g = lane_geometry(src.shape(), b);
    // slab_count is the number of elements in one slab across axis b; an overflow becomes
    // INT64_MAX and, past the check below, fails at the scratch allocation.
    const int64_t slab_count = mul_size(g.outer, g.inner).value_or(INT64_MAX);
    // Empty values are refused only when some slab would have to receive them.
    if (values.empty() && slab_count >= 1) return value_error("insert_rs: values must not be empty");
    BR_ASSIGN(std::vector<int64_t> pos, checked_positions(indices, g.len, g.len, b));
    // Unlike the flat form, a repeated position inserts one slab only.
    merge_duplicates(pos);
    const int64_t k = (int64_t)pos.size();
    BR_ASSIGN(Shape shape, with_axis_length(src.shape(), b, add_size(g.len, k), (uint64_t)g.len + (uint64_t)k));
    BR_ASSIGN(Array out, Array::empty(shape));
    if (out.size() == 0) return out;
    // The values slab, one block of `inner` per outer index, the values cycled over it.
    Storage slab = Storage::allocate((size_t)slab_count);
    if (!slab.ptr()) return scratch_allocation_error((uint64_t)slab_count);
    // Example: outer 2, inner 3 and values [7, 8] give the values slab 7, 8, 7, 8, 7, 8.
    cyclic_fill(slab.ptr(), slab_count, values.data(), (int64_t)values.size());
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(src));
    // Positions name result slabs: each takes the values slab, the others the input slabs in turn.
    std::vector<SlabRun> plan;
    // r counts result slabs written, i the next input slab. Example: length 3, positions [0, 2]: a
    // values slab, input run {0, 1}, a values slab, then the tail {1, 2}, so result slabs V, a0,
    // V, a1, a2.
    int64_t r = 0, i = 0;
    for (int64_t p : pos) {
        if (p > r) {
            plan.push_back({i, p - r});
            i += p - r;
            r = p;
        }
        plan.push_back({0, 1, 1, true});
        ++r;
    }
    if (i < g.len) plan.push_back({i, g.len - i});
    remap_slabs(out.base(), g.outer, g.inner, plan, {in.ptr, g.len * g.inner}, {slab.ptr(), g.inner});
    return out;
}

Result<Array> delete_flat(const Array& src, std::span<const int64_t> indices) {
    const int64_t n = src.size();
    // No indices returns the flat copy before any position check, so even an empty array is
    // accepted.
    if (indices.empty()) return flat_copy(src);
    BR_ASSIGN(std::vector<int64_t> pos, checked_positions(indices, n, n - 1, 0));
    merge_duplicates(pos);
    BR_ASSIGN(Array out, Array::empty(Shape{n - (int64_t)pos.size()}));
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(src));
    double* o = out.base();
    int64_t prev = 0;
    for (int64_t p : pos) {
        o = write_repeated(o, in.ptr + prev, p - prev, 1);
        // Example: n = 5 and positions [1, 3] copy a0, a2 and a4.
        prev = p + 1;
    }
    write_repeated(o, in.ptr + prev, n - prev, 1);
    return out;
}

Result<Array> delete_along(const Array& src, std::span<const int64_t> indices, size_t b) {
    if (indices.empty()) return src.to_row_major();
    const LaneGeometry g = lane_geometry(src.shape(), b);
    // Only reached with some indices, since every index into an empty axis is out of bounds.
    if (g.len == 0) return value_error("delete_rs: cannot delete from an empty axis");
    BR_ASSIGN(std::vector<int64_t> pos, checked_positions(indices, g.len, g.len - 1, b));
    merge_duplicates(pos);
    BR_ASSIGN(Shape shape, with_axis_length(src.shape(), b, g.len - (int64_t)pos.size(), 0));
    BR_ASSIGN(Array out, Array::empty(shape));
    if (out.size() == 0) return out;
    std::vector<SlabRun> plan;
    int64_t prev = 0;
    for (int64_t p : pos) {
        // Each run copies the input slabs between two deleted positions; adjacent positions add no
        // run.
        if (p > prev) plan.push_back({prev, p - prev});
        prev = p + 1;
    }
    if (prev < g.len) plan.push_back({prev, g.len - prev});
    BR_ASSIGN(stats::RowMajorValues in, stats::row_major_values(src));
    remap_slabs(out.base(), g.outer, g.inner, plan, {in.ptr, g.len * g.inner});
    return out;
}

}  // namespace

Result<Array> insert_values_at(const Array& src, std::span<const int64_t> indices, std::span<const double> values,
                               std::optional<int64_t> axis) {
    // With no axis the input is taken in row-major order and the result is 1-D.
    if (!axis) return insert_flat(src, indices, values);
    const std::optional<size_t> b = normalize_axis(*axis, src.ndim());
    if (!b) return value_error("axis out of bounds");
    return insert_along(src, indices, values, *b);
}

Result<NdArray> insert_rs(const NdArray& a, std::vector<int64_t> indices, std::vector<double> values,
                          std::optional<int64_t> axis) {
    if (!a.imag) {
        BR_ASSIGN(Array d, insert_values_at(a.data, indices, values, axis));
        return NdArray(std::move(d));
    }
    // Complex values arrive as interleaved (real, imaginary) pairs; a last unpaired real part
    // has imaginary part 0.
    std::vector<double> re, im;
    // Example: values [1, 2, 3] become re [1, 3] and im [2, 0].
    re.reserve((values.size() + 1) / 2);
    im.reserve((values.size() + 1) / 2);
    for (size_t i = 0; i < values.size(); i += 2) {
        re.push_back(values[i]);
        im.push_back(i + 1 < values.size() ? values[i + 1] : 0.0);
    }
    // Both parts receive the same indices, so their shapes come out equal.
    BR_ASSIGN(Array d, insert_values_at(a.data, indices, re, axis));
    BR_ASSIGN(Array i, insert_values_at(*a.imag, indices, im, axis));
    return NdArray(std::move(d), std::move(i));
}

Result<NdArray> delete_rs(const NdArray& a, std::vector<int64_t> indices, std::optional<int64_t> axis) {
    if (!axis) {
        BR_ASSIGN(Array d, delete_flat(a.data, indices));
        return NdArray(std::move(d));
    }
    const std::optional<size_t> b = normalize_axis(*axis, a.ndim());
    if (!b) return value_error("axis out of bounds");
    BR_ASSIGN(Array d, delete_along(a.data, indices, *b));
    return NdArray(std::move(d));
}

}  // namespace brontel::manip
