#include "manipulation/slabs.h"

#include "core/record/move.h"

#include <algorithm>
#include <cstring>

namespace brontel::manip {

double* write_repeated(double* out, const double* src, int64_t n, int64_t times) {
    if (n == 0 || times == 0) return out;
    const int64_t total = n * times;
    if (n == 1) {
        std::fill_n(out, total, *src);
        return out + total;
    }
    copy_run(out, src, n);
    // Further copies double what is written: a few calls however short the run and many the times.
    for (int64_t done = n; done < total;) {
        const int64_t c = std::min(done, total - done);
        copy_run(out + done, out, c);
        done += c;
    }
    return out + total;
}

void cyclic_fill(double* out, int64_t total, const double* src, int64_t n) {
    if (total == 0) return;
    const int64_t first = std::min(n, total);
    copy_run(out, src, first);
    // Doubling from the start keeps the cycle: every copy begins at a multiple of n.
    for (int64_t done = first; done < total;) {
        const int64_t c = std::min(done, total - done);
        copy_run(out + done, out, c);
        done += c;
    }
}

int64_t plan_length(std::span<const SlabRun> plan) {
    int64_t n = 0;
    for (const SlabRun& r : plan) n += r.count * r.times;
    return n;
}

void remap_slabs(double* out, int64_t outer, int64_t inner, std::span<const SlabRun> plan, SlabSource input,
                 SlabSource values) {
    if (inner == 0) return;
    for (int64_t o = 0; o < outer; ++o) {
        const double* in = input.base + o * input.block;
        const double* vals = values.base + o * values.block;
        for (const SlabRun& r : plan)
            out = write_repeated(out, (r.values ? vals : in) + r.first * inner, r.count * inner, r.times);
    }
}

}  // namespace brontel::manip
