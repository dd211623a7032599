// Lanes along one axis of an array of any strides, for the functions that rearrange each lane
// whole (sort, argsort, partition, argpartition, sort_complex, searchsorted_axis). The lane
// decomposition is the axis plan's: lane m is (q, r) with q = m / inner and r = m % inner, and its
// element j sits at the row-major flat position q*len*inner + j*inner + r. A lane is gathered
// from the array, wherever its elements lie, into a contiguous buffer, and a finished lane is
// scattered into a row-major result of the array's shape.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstddef>

#include "core/record/array.h"
#include "core/record/axis.h"

namespace brontel::sorting {

class AxisLanes {
public:
    // Requires axis < a.ndim().
    AxisLanes(const Array& a, size_t axis) : base_(a.base()) {
        const LaneGeometry g = lane_geometry(a.shape(), axis);
        outer = g.outer;
        len = g.len;
        inner = g.inner;
        step_ = a.strides()[axis];
        for (size_t k = 0; k < a.ndim(); ++k) {
            if (k == axis) continue;
            other_.push_back(a.shape()[k]);
            other_strides_.push_back(a.strides()[k]);
        }
    }

    int64_t outer = 1, len = 1, inner = 1;

    int64_t lanes() const { return outer * inner; }
    int64_t step() const { return step_; }

    // Element 0 of lane m; element j lies step() elements further per j.
    const double* start(int64_t m) const {
        return base_ + offset_of((uint64_t)m, other_, other_strides_);
    }

    // The first elements of lanes m .. m+count-1 (count <= kMaxBlock) into s: one division for
    // lanes that differ in the last of the other axes alone.
    void starts(int64_t m, int64_t count, const double** s) const {
        s[0] = start(m);
        const int64_t last = other_.empty() ? 1 : other_.back();
        const int64_t gap = other_.empty() ? 0 : other_strides_.back();
        const bool one_run = m % last + count <= last;
        for (int64_t b = 1; b < count; ++b) s[b] = one_run ? s[0] + b * gap : start(m + b);
    }

    // Lanes m .. m+count-1 (a block of blocks_of) into buf: lane b at buf + b*len.
    void gather(int64_t m, int64_t count, double* buf) const {
        if (count == 1) {
            const double* p = start(m);
            if (step_ == 1) std::copy(p, p + len, buf);
            else
                for (int64_t j = 0; j < len; ++j) buf[j] = p[j * step_];
            return;
        }
        const double* s[kMaxBlock];
        starts(m, count, s);
        if (step_ == 1) {
            for (int64_t b = 0; b < count; ++b) std::copy(s[b], s[b] + len, buf + b * len);
            return;
        }
        // The lines of the next block, which lie a page or more apart when the lanes do: too
        // many streams for the hardware to follow.
        const uintptr_t next = address(s[count - 1] + 1) + kMaxBlock * sizeof(double);
        for (int64_t j = 0; j < len; ++j) {
            prefetch(next + j * step_ * sizeof(double), 0);
            for (int64_t b = 0; b < count; ++b) buf[b * len + j] = s[b][j * step_];
        }
    }

    // The same lanes interleaved: element j of lane b at buf[j*width + b]; lanes count .. width-1
    // (width <= kMaxBlock) hold zeros.
    void gather_interleaved(int64_t m, int64_t count, int64_t width, double* buf) const {
        const double* s[kMaxBlock];
        starts(m, count, s);
        bool run = count == width;
        for (int64_t b = 1; b < count; ++b) run = run && s[b] - s[0] == b;
        if (run) {
            // Neighbours in memory: element j of the lanes is one run.
            for (int64_t j = 0; j < len; ++j) std::copy(s[0] + j * step_, s[0] + j * step_ + width, buf + j * width);
            return;
        }
        for (int64_t j = 0; j < len; ++j)
            for (int64_t b = 0; b < width; ++b) buf[j * width + b] = b < count ? s[b][j * step_] : 0.0;
    }

    // Writes elements j0 .. j1 of lane m of a row-major result from lane[j0 .. j1).
    void scatter_range(int64_t m, int64_t j0, int64_t j1, double* out, const double* lane) const {
        const int64_t q = m / inner, r = m % inner;
        double* p = out + q * len * inner + r;
        for (int64_t j = j0; j < j1; ++j) p[j * inner] = lane[j];
    }

    // Writes lanes m .. m+count-1 (one q) of a row-major result: element j of lane b is
    // value(b, j).
    template <class V>
    void scatter(int64_t m, int64_t count, double* out, V&& value) const {
        const int64_t q = m / inner, r = m % inner;
        double* p = out + q * len * inner + r;
        for (int64_t j = 0; j < len; ++j) {
            prefetch(address(p + j * inner + count) + kMaxBlock * sizeof(double), 1);
            for (int64_t b = 0; b < count; ++b) p[j * inner + b] = value(b, j);
        }
    }

    // Lanes handled together when they are not contiguous in the result: neighbouring lanes
    // share the cache lines of both the array and the result.
    static constexpr int64_t kMaxBlock = 8;
    int64_t block() const { return inner == 1 ? 1 : kMaxBlock; }
    int64_t blocks() const { return blocks_of(block()); }
    // Block i as (first lane, lane count).
    std::pair<int64_t, int64_t> block_lanes(int64_t i) const { return block_lanes_of(i, block()); }

    // Blocks of up to `width` lanes that one gather reads together: neighbouring lanes of one q,
    // or, when lanes are rows of the result (inner == 1), consecutive rows.
    int64_t blocks_of(int64_t width) const {
        if (inner == 1) return (outer + width - 1) / width;
        return outer * ((inner + width - 1) / width);
    }
    std::pair<int64_t, int64_t> block_lanes_of(int64_t i, int64_t width) const {
        if (inner == 1) return {i * width, std::min(width, outer - i * width)};
        const int64_t per_q = (inner + width - 1) / width;
        const int64_t q = i / per_q, r0 = (i % per_q) * width;
        return {q * inner + r0, std::min(width, inner - r0)};
    }

private:
    // Hints for lines that may lie past the array: addresses as integers, never as pointers.
    static uintptr_t address(const double* p) { return reinterpret_cast<uintptr_t>(p); }
    static void prefetch(uintptr_t a, int write) {
        if (write) __builtin_prefetch(reinterpret_cast<const void*>(a), 1);
        else __builtin_prefetch(reinterpret_cast<const void*>(a), 0);
    }

    const double* base_;
    int64_t step_ = 1;
    SmallVec<int64_t, 4> other_, other_strides_;
};

}  // namespace brontel::sorting
