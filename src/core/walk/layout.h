// Memory order of element-wise results. Every operand view is classed by its shape and strides;
// a group of views walked together intersects the classes' flags and adds their weights, and
// the result of the group is column-major only when the group clearly prefers it.
#pragma once

#include <cstdint>
#include <span>

namespace brontel {

enum LayoutFlag : unsigned {
    kRowMajor = 1,
    kColMajor = 2,
    kLeansRow = 4,
    kLeansCol = 8,
    kAllFlags = 15,
};

struct LayoutClass {
    unsigned flags;
    int weight;
};

LayoutClass classify(std::span<const int64_t> shape, std::span<const int64_t> strides);

struct GroupLayout {
    unsigned flags = kAllFlags;
    int vote = 0;

    void add(LayoutClass c) {
        flags &= c.flags;
        vote += c.weight;
    }
    void add(std::span<const int64_t> shape, std::span<const int64_t> strides) { add(classify(shape, strides)); }
    // A tie (vote 0) without contiguity flags stays row-major.
    bool column_major() const {
        if (flags & kRowMajor) return false;
        if (flags & kColMajor) return true;
        return vote < 0;
    }
};

}  // namespace brontel
