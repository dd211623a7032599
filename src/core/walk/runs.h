// The elements of a strided view in logical order (row-major index order, last axis fastest) as a
// sequence of runs, each a pointer, a length and a step. Length-1 axes are dropped and axes that
// continue each other are merged, so a row-major view is one run. The walks below stop as soon as
// their callback says so: whole-array tests that an early element decides read nothing more.
#pragma once

#include <cstdint>
#include <span>

#include "core/record/array.h"
#include "core/record/smallvec.h"

namespace brontel {

class LogicalRuns {
public:
    LogicalRuns(const double* base, std::span<const int64_t> shape, std::span<const int64_t> strides) : row_(base) {
        for (size_t k = 0; k < shape.size(); ++k) {
            const int64_t d = shape[k];
            if (d == 0) {
                done_ = true;
                return;
            }
            if (d == 1) continue;
            const size_t m = len_.size();
            if (m > 0 && st_[m - 1] == strides[k] * d) {
                len_[m - 1] *= d;
                st_[m - 1] = strides[k];
                continue;
            }
            len_.push_back(d);
            st_.push_back(strides[k]);
        }
        if (len_.empty()) {  // one element
            len_.push_back(1);
            st_.push_back(1);
        }
        idx_ = SmallVec<int64_t, 8>(len_.size(), 0);
    }
    explicit LogicalRuns(const Array& a) : LogicalRuns(a.base(), a.shape(), a.strides()) {}

    // The next run; false once every element has been given.
    bool next(const double*& p, int64_t& n, int64_t& step) {
        if (done_) return false;
        const size_t in = len_.size() - 1;
        p = row_;
        n = len_[in];
        step = st_[in];
        done_ = !next_position(row_, idx_.data(), len_.data(), st_.data(), in);
        return true;
    }

private:
    SmallVec<int64_t, 8> len_, st_, idx_;
    const double* row_;
    bool done_ = false;
};

// f(p, step, n) for the runs of `r` in order until f returns true; true when f stopped the walk.
template <class F>
bool scan_until(LogicalRuns r, F&& f) {
    const double* p;
    int64_t n, s;
    while (r.next(p, n, s))
        if (f(p, s, n)) return true;
    return false;
}

// Lock-step walk of two views, each in its own logical order: f(pa, sa, pb, sb, n) over pieces
// on which both step evenly, until f returns true or either view ends. True when f stopped it.
template <class F>
bool zip_until(LogicalRuns a, LogicalRuns b, F&& f) {
    const double *pa = nullptr, *pb = nullptr;
    int64_t na = 0, nb = 0, sa = 0, sb = 0;
    for (;;) {
        if (na == 0 && !a.next(pa, na, sa)) return false;
        if (nb == 0 && !b.next(pb, nb, sb)) return false;
        const int64_t k = na < nb ? na : nb;
        if (f(pa, sa, pb, sb, k)) return true;
        na -= k;
        nb -= k;
        if (na) pa += k * sa;
        if (nb) pb += k * sb;
    }
}

}  // namespace brontel
