// The walk of a selection in row-major order with running offsets: the road of the keys the
// gather plan does not take (two or more lists or index arrays). Allocates nothing and cannot
// throw, so pool workers run it.
#pragma once

#include <cstdint>
#include <span>

#include "core/record/array.h"
#include "core/record/smallvec.h"
#include "indexing/selection.h"

namespace brontel::indexing::multi {

// The selection in row-major order, for an array with strides `strides`. Per selection axis, the
// step of the offset of the basic entries and of each advanced entry's place in its positions.
struct Walker {
    static constexpr size_t kStack = 64;

    size_t nsel = 0, nadv = 0, width = 0;  // width = 1 + nadv
    SmallVec<int64_t, 8> lens;
    SmallVec<int64_t, 16> delta;           // nsel x width
    SmallVec<const int64_t*, 4> pos;       // advanced entries' positions
    SmallVec<int64_t, 4> stride;           // and the array's stride along their axes
    int64_t base = 0;                      // offset of the first selected element's basic part
    int64_t count = 0;

    Walker(const Plan& plan, std::span<const int64_t> strides) {
        count = plan.count;
        nsel = plan.sel.size();
        for (size_t k = 0; k < plan.entries.size(); ++k) {
            const Entry& e = plan.entries[k];
            if (e.advanced) {
                pos.push_back(e.pos);
                stride.push_back(strides[k]);
            } else {
                base += e.count > 0 ? e.start * strides[k] : 0;
            }
        }
        nadv = pos.size();
        width = 1 + nadv;
        lens = SmallVec<int64_t, 8>(plan.sel.span());
        if (nsel == 0) {  // one element: a row of length 1
            nsel = 1;
            lens.push_back(1);
        }
        delta = SmallVec<int64_t, 16>(nsel * width, 0);
        const size_t nb = plan.bshape.size();
        size_t basic_seen = 0, adv_seen = 0;
        for (size_t k = 0; k < plan.entries.size(); ++k) {
            const Entry& e = plan.entries[k];
            if (!e.advanced) {
                const size_t a = nadv > 0 && basic_seen >= plan.b_at ? basic_seen + nb : basic_seen;
                if (e.count > 1) delta[a * width] = e.step * strides[k];
                ++basic_seen;
                continue;
            }
            // Its index shape aligned with B at the last axis; no step where it has length 1.
            std::span<const int64_t> s = plan.index_shape(e);
            int64_t rm = 1;
            for (size_t t = s.size(); t-- > 0;) {
                const size_t j = nb - s.size() + t;
                if (s[t] != 1) delta[(plan.b_at + j) * width + 1 + adv_seen] = rm;
                rm *= s[t];
            }
            ++adv_seen;
        }
    }

    // Calls fn(m, offset) for the selection elements m in [begin, end), in order. `state` holds
    // nsel + width integers. Allocates nothing and cannot throw (it runs on pool workers).
    template <class Fn>
    void run(int64_t begin, int64_t end, int64_t* state, Fn&& fn) const noexcept {
        if (begin >= end) return;
        int64_t* r = state;
        int64_t* acc = state + nsel;
        // The multi-index of `begin` and the running sums at the start of its row.
        int64_t rest = begin;
        for (size_t a = nsel; a-- > 0;) {
            r[a] = rest % lens[a];
            rest /= lens[a];
        }
        const size_t in = nsel - 1;
        int64_t col = r[in];
        r[in] = 0;
        for (size_t w = 0; w < width; ++w) {
            int64_t s = w == 0 ? base : 0;
            for (size_t a = 0; a < in; ++a) s += r[a] * delta[a * width + w];
            acc[w] = s;
        }
        const int64_t n_in = lens[in];
        const int64_t* din = &delta[in * width];
        int64_t m = begin;
        for (;;) {
            int64_t stop = n_in;
            if (stop - col > end - m) stop = col + (end - m);
            row(acc, din, col, stop, m, fn);
            m += stop - col;
            if (m >= end) return;
            col = 0;
            step_outer(r, lens.data(), in, [&](size_t a, int64_t d) {
                for (size_t w = 0; w < width; ++w) acc[w] += delta[a * width + w] * d;
            });
        }
    }

private:
    template <class Fn>
    void row(const int64_t* acc, const int64_t* d, int64_t from, int64_t to, int64_t m, Fn& fn) const noexcept {
        const int64_t b = acc[0], db = d[0];
        switch (nadv) {
            case 0:
                for (int64_t i = from; i < to; ++i) fn(m++, b + i * db);
                return;
            case 1: {
                const int64_t* p0 = pos[0] + acc[1];
                const int64_t d0 = d[1], s0 = stride[0];
                for (int64_t i = from; i < to; ++i) fn(m++, b + i * db + p0[i * d0] * s0);
                return;
            }
            case 2: {
                const int64_t* p0 = pos[0] + acc[1];
                const int64_t* p1 = pos[1] + acc[2];
                const int64_t d0 = d[1], s0 = stride[0], d1 = d[2], s1 = stride[1];
                for (int64_t i = from; i < to; ++i) fn(m++, b + i * db + p0[i * d0] * s0 + p1[i * d1] * s1);
                return;
            }
            default:
                for (int64_t i = from; i < to; ++i) {
                    int64_t off = b + i * db;
                    for (size_t k = 0; k < nadv; ++k) off += pos[k][acc[1 + k] + i * d[1 + k]] * stride[k];
                    fn(m++, off);
                }
        }
    }
};

}  // namespace brontel::indexing::multi
