// Lock-step walk of N strided views of one common shape, any part of it at a time. The walk
// visits elements in the storage order of the result (row-major, or column-major when asked),
// so a range [begin, end) of the walk is one contiguous run of the result: chunks given to the
// workers write disjoint blocks of memory. Axes of length 1 are dropped and neighbouring axes
// that every view steps through evenly are merged, so contiguous groups become one flat run.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/record/array.h"
#include "core/record/smallvec.h"

namespace brontel {

template <size_t N>
class Walk {
public:
    using Ptrs = std::array<double*, N>;
    using Steps = std::array<int64_t, N>;

    // `strides[v]` has one entry per axis of `shape`; `bases[v]` points at the element whose
    // indices are all 0. `column_major`: the last axis is the outermost one.
    Walk(std::span<const int64_t> shape, const std::array<const int64_t*, N>& strides, const Ptrs& bases,
         bool column_major)
        : bases_(bases) {
        const size_t nd = shape.size();
        total_ = 1;
        for (size_t k = 0; k < nd; ++k) {
            if (shape[k] == 0) {
                total_ = 0;
                return;
            }
        }
        for (size_t i = 0; i < nd; ++i) {
            size_t k = column_major ? nd - 1 - i : i;
            int64_t d = shape[k];
            if (d == 1) continue;
            total_ *= d;
            size_t m = len_.size();
            if (m > 0) {
                bool merge = true;
                for (size_t v = 0; v < N; ++v)
                    if (st_[v][m - 1] != strides[v][k] * d) merge = false;
                if (merge) {
                    len_[m - 1] *= d;
                    for (size_t v = 0; v < N; ++v) st_[v][m - 1] = strides[v][k];
                    continue;
                }
            }
            len_.push_back(d);
            for (size_t v = 0; v < N; ++v) st_[v].push_back(strides[v][k]);
        }
        if (len_.empty()) {  // one element
            len_.push_back(1);
            for (size_t v = 0; v < N; ++v) st_[v].push_back(1);
        }
    }

    int64_t total() const { return total_; }
    // Length of the innermost run and the views' steps along it.
    int64_t inner_length() const { return len_.back(); }
    // The walk's axes after dropping and merging, outermost first (none for an empty walk, else
    // at least one): their lengths, each view's steps along them, and the views' bases.
    size_t axes() const { return len_.size(); }
    int64_t length(size_t k) const { return len_[k]; }
    int64_t step(size_t v, size_t k) const { return st_[v][k]; }
    const Ptrs& bases() const { return bases_; }

    // Calls line(ptrs, steps, n) for consecutive runs covering the walk positions [begin, end).
    // Runs on pool workers, so it allocates nothing and cannot throw.
    template <class F>
    void run(int64_t begin, int64_t end, F&& line) const noexcept {
        run_inline(begin, end, line);
    }

    // `run`, always inlined into its caller, so that a caller compiled for a vector level runs the
    // walk and its `line` (itself always inlined) at that level.
    template <class F>
    [[gnu::always_inline]] inline void run_inline(int64_t begin, int64_t end, F&& line) const noexcept {
        if (begin >= end) return;
        const size_t nd = len_.size();
        const size_t in = nd - 1;
        const int64_t inner = len_[in];
        Steps step;
        for (size_t v = 0; v < N; ++v) step[v] = st_[v][in];

        // Outer indices live on the stack; walks of more outer axes than that find each row's
        // start from its number instead of stepping to it.
        constexpr size_t kStackAxes = 16;
        const bool stepping = in <= kStackAxes;
        int64_t idx[kStackAxes] = {};
        int64_t row_no = begin / inner;
        int64_t col = begin % inner;
        Ptrs row = start_of(row_no, in, stepping ? idx : nullptr);
        int64_t pos = begin;
        for (;;) {
            int64_t n = inner - col;
            if (n > end - pos) n = end - pos;
            Ptrs p;
            for (size_t v = 0; v < N; ++v) p[v] = row[v] + col * step[v];
            line(p, step, n);
            pos += n;
            if (pos >= end) return;
            col = 0;
            ++row_no;
            if (!stepping) {
                row = start_of(row_no, in, nullptr);
                continue;
            }
            step_outer(idx, len_.data(), in, [&](size_t k, int64_t d) {
                for (size_t v = 0; v < N; ++v) row[v] += st_[v][k] * d;
            });
        }
    }

private:
    // Pointers to the first element of outer row `row_no` (the outer axes are 0 .. in-1);
    // `idx`, when given, receives the row's outer indices.
    [[gnu::always_inline]] inline Ptrs start_of(int64_t row_no, size_t in, int64_t* idx) const noexcept {
        Ptrs row = bases_;
        for (size_t k = in; k-- > 0;) {
            const int64_t i = row_no % len_[k];
            row_no /= len_[k];
            if (idx) idx[k] = i;
            for (size_t v = 0; v < N; ++v) row[v] += i * st_[v][k];
        }
        return row;
    }

    Ptrs bases_;
    SmallVec<int64_t, 8> len_;
    std::array<SmallVec<int64_t, 8>, N> st_;
    int64_t total_ = 0;
};

}  // namespace brontel
