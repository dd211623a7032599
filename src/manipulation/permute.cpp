// transpose_axes, moveaxis and swapaxes (transpose is the array core's transpose_array).
#include <vector>

#include "manipulation/copies.h"
#include "manipulation/manipulation.h"

namespace brontel::manip {
namespace {

using Order = SmallVec<size_t, 8>;

// A negative entry counts from the end, once; what is still negative stays so (and is refused).
int64_t from_end(int64_t e, size_t nd) { return e < 0 ? e + (int64_t)nd : e; }

Result<Array> swapped_copy(const Array& a, size_t i, size_t j) {
    BR_ASSIGN(Array r, a.clone());
    Shape shape = a.shape();
    Strides strides = a.strides();
    std::swap(shape[i], shape[j]);
    std::swap(strides[i], strides[j]);
    r.set_layout(std::move(shape), std::move(strides), r.offset());
    return r;
}

}  // namespace

Result<NdArray> transpose_axes(const NdArray& a, std::optional<std::vector<int64_t>> axes) {
    if (!axes) return transpose_array(a);
    const size_t nd = a.ndim();
    if (axes->size() != nd) return value_error("axes don't match array dimensions");
    Order order(nd, 0);
    SmallVec<bool, 8> seen(nd, false);
    for (size_t k = 0; k < nd; ++k) {
        const int64_t e = from_end((*axes)[k], nd);
        if (e < 0 || (uint64_t)e >= nd || seen[(size_t)e]) return value_error("axes don't match array dimensions");
        seen[(size_t)e] = true;
        order[k] = (size_t)e;
    }
    return permuted_record(a, order);
}

// Slots 0 .. n-1, each taken or free, in a Fenwick tree of counts: the k-th taken slot in
// O(log n), so a list that loses and gains elements at given positions costs O(n log n) in all
// instead of an O(n) shift per element.
class Slots {
public:
    explicit Slots(size_t n) : n_(n), count_(n + 1, 0) {
        for (size_t i = 1; i <= n; ++i) {  // every slot taken
            count_[i] += 1;
            const size_t j = i + (i & (0 - i));
            if (j <= n) count_[j] += count_[i];
        }
        while (top_ * 2 <= n) top_ *= 2;
    }
    void release(size_t slot) {
        for (size_t i = slot + 1; i <= n_; i += i & (0 - i)) count_[i] -= 1;
    }
    // The slot of the k-th taken slot, counted from 0 (k below the number taken).
    size_t find(size_t k) const {
        size_t pos = 0;
        for (size_t step = n_ ? top_ : 0; step; step /= 2)
            if (pos + step <= n_ && count_[pos + step] <= k) {
                pos += step;
                k -= count_[pos];
            }
        return pos;
    }

private:
    size_t n_, top_ = 1;
    std::vector<size_t> count_;
};

// The steps taken literally: the source axes are removed from the last listed to the first, then
// inserted at their destinations in list order. Ascending lists put every source axis at its
// destination; other lists give what these steps give. The list is never shifted: a removal takes
// the s-th axis still present, and since a later insertion only moves what it lands before, the
// k-th inserted axis ends in the destination[k]-th slot that the later ones leave free.
Result<NdArray> moveaxis(const NdArray& a, std::vector<int64_t> source, std::vector<int64_t> destination) {
    const size_t nd = a.ndim();
    for (int64_t& e : source) e = from_end(e, nd);
    for (int64_t& e : destination) e = from_end(e, nd);
    if (source.size() != destination.size())
        return value_error("source and destination arguments must have the same number of elements");
    const size_t ns = source.size();
    Slots present(nd);
    std::vector<bool> moved_away(nd, false);
    std::vector<size_t> moved;  // in the order removed
    moved.reserve(ns);
    for (size_t k = ns; k-- > 0;) {
        const size_t remaining = nd - moved.size();  // 0 ends the loop below with an error
        if ((uint64_t)source[k] >= remaining) return value_error("axis out of bounds");
        const size_t axis = present.find((size_t)source[k]);
        present.release(axis);
        moved_away[axis] = true;
        moved.push_back(axis);
    }
    for (size_t k = 0; k < ns; ++k)
        if ((uint64_t)destination[k] > nd - ns + k) return value_error("axis out of bounds");
    Order order(nd, SIZE_MAX);
    Slots free_slots(nd);
    for (size_t k = ns; k-- > 0;) {
        const size_t slot = free_slots.find((size_t)destination[k]);
        free_slots.release(slot);
        order[slot] = moved[ns - 1 - k];
    }
    size_t next = 0;  // the axes never moved fill the other slots in their order
    for (size_t slot = 0; slot < nd; ++slot) {
        if (order[slot] != SIZE_MAX) continue;
        while (moved_away[next]) ++next;
        order[slot] = next++;
    }
    return permuted_record(a, order);
}

Result<NdArray> swapaxes(const NdArray& a, uint64_t axis1, uint64_t axis2) {
    const size_t nd = a.ndim();
    if (axis1 >= nd || axis2 >= nd)
        return value_error("axis out of bounds: arr.ndim=" + std::to_string(nd) + ", axis1=" + std::to_string(axis1) +
                           ", axis2=" + std::to_string(axis2));
    BR_ASSIGN(Array d, swapped_copy(a.data, axis1, axis2));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array i, swapped_copy(*a.imag, axis1, axis2));
    return NdArray(std::move(d), std::move(i));
}

}  // namespace brontel::manip
