// The element mover against a plain index-by-index copy, for sources and destinations that Python
// code cannot build yet: reversed axes, strided sub-ranges, stretched axes, permuted and reversed
// destinations, shapes that do and do not fill the transposing tiles. Prints "ok" or names the
// failed check.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "core/numerics/vector_level.h"
#include "core/record/move.h"
#include "manipulation/views.h"

#include "check.h"

using namespace brontel;

namespace {

std::mt19937_64 rng(12345);

int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); }

// Calls f(src_offset, dst_offset) for every element of `shape`, in logical order.
template <class F>
void each_index(const Shape& shape, const Strides& ss, const Strides& ds, F&& f) {
    const size_t nd = shape.size();
    for (int64_t d : shape)
        if (d == 0) return;
    std::vector<int64_t> idx(nd, 0);
    for (;;) {
        int64_t so = 0, dof = 0;
        for (size_t k = 0; k < nd; ++k) {
            so += idx[k] * ss[k];
            dof += idx[k] * ds[k];
        }
        f(so, dof);
        size_t k = nd;
        for (;;) {
            if (k == 0) return;
            --k;
            if (++idx[k] < shape[k]) break;
            idx[k] = 0;
        }
    }
}

// One random case: a row-major block of `base_shape` seen through random view arithmetic, moved
// into a destination laid out in a random axis order with random signs.
void one_case(bool large) {
    const size_t nd = (size_t)pick(0, large ? 3 : 5);
    Shape base_shape;
    for (size_t k = 0; k < nd; ++k) base_shape.push_back(large ? pick(1, 90) : pick(0, 6));
    const int64_t n = checked_size(base_shape).value();
    std::vector<double> storage((size_t)std::max<int64_t>(n, 1));
    for (size_t i = 0; i < storage.size(); ++i) storage[i] = double(i) + 0.5;
    View v{storage.data(), base_shape, row_major_strides(base_shape)};

    // Source arithmetic.
    if (nd >= 2 && pick(0, 1)) {
        std::vector<size_t> order(nd);
        for (size_t k = 0; k < nd; ++k) order[k] = k;
        std::shuffle(order.begin(), order.end(), rng);
        v = manip::permute(v, order);
    }
    for (size_t k = 0; k < nd; ++k) {
        switch (pick(0, 4)) {
            case 0: v = manip::reverse_axis(v, k); break;
            case 1:
                if (v.shape[k] >= 3) {
                    const int64_t step = pick(1, 3), count = (v.shape[k] - 1) / step + 1;
                    v = manip::sub_range(v, k, 0, count - (count > 1 ? pick(0, 1) : 0), step);
                }
                break;
            case 2:
                if (v.shape[k] >= 2) v = manip::reverse_axis(manip::sub_range(v, k, 1, v.shape[k] - 1, 1), k);
                break;
            default: break;
        }
    }
    if (pick(0, 3) == 0) v = manip::repeat(v, (size_t)pick(0, (int64_t)v.shape.size()), pick(0, large ? 40 : 3));
    if (v.shape.size() && pick(0, 3) == 0) {
        const size_t k = (size_t)pick(0, (int64_t)v.shape.size() - 1);
        if (v.shape[k] == 1) {
            Shape target = v.shape;
            target[k] = pick(0, 5);
            v = *manip::stretch(v, target);
        }
    }

    // Destination: a gap-free block in a random axis order, some axes reversed.
    const size_t m = v.shape.size();
    const int64_t count = checked_size(v.shape).value();
    std::vector<size_t> order(m);
    for (size_t k = 0; k < m; ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    Strides ds(m, 0);
    int64_t acc = 1, first = 0;
    for (size_t k : order) {
        ds[k] = acc;
        acc *= std::max<int64_t>(v.shape[k], 1);
    }
    for (size_t k = 0; k < m; ++k) {
        if (pick(0, 3) == 0 && v.shape[k] > 0) {
            first += ds[k] * (v.shape[k] - 1);
            ds[k] = -ds[k];
        }
    }
    std::vector<double> out((size_t)std::max<int64_t>(count, 1), -1.0), expect = out;
    each_index(v.shape, v.strides, ds, [&](int64_t so, int64_t dof) { expect[(size_t)(first + dof)] = v.base[so]; });
    move_elements(v, out.data() + first, ds);
    CHECK(out == expect);

    std::vector<double> filled(out.size(), -1.0), want(out.size(), -1.0);
    each_index(v.shape, v.strides, ds, [&](int64_t, int64_t dof) { want[(size_t)(first + dof)] = 7.0; });
    fill_elements(filled.data() + first, v.shape, ds, 7.0);
    CHECK(filled == want);
}

// Contiguous copies of every length around the vector loop's start, at every offset of the two
// runs within a vector.
void copy_runs() {
    std::vector<double> src(700), dst(720);
    for (size_t i = 0; i < src.size(); ++i) src[i] = double(i) - 0.25;
    for (int64_t n : {0, 1, 7, 255, 256, 257, 271, 272, 273, 511, 640})
        for (int64_t so = 0; so < 4; ++so)
            for (int64_t d0 = 0; d0 < 4; ++d0) {
                std::fill(dst.begin(), dst.end(), -1.0);
                copy_run(dst.data() + d0, src.data() + so, n);
                for (int64_t i = 0; i < (int64_t)dst.size(); ++i)
                    CHECK(dst[(size_t)i] == (i >= d0 && i < d0 + n ? src[(size_t)(i - d0 + so)] : -1.0));
            }
}

}  // namespace

// The same cases at every level this processor runs (the level set directly, as the module's
// initialisation would).
int main() {
    brontel::choose_vector_level();
    const int top = (int)brontel::vector_level();
    for (int level = 0; level <= top; ++level) {
        brontel::g_vector_level = (brontel::VectorLevel)level;
        rng.seed(12345);
        for (int i = 0; i < 3000; ++i) one_case(false);
        for (int i = 0; i < 300; ++i) one_case(true);
        copy_runs();
    }
    std::puts("ok");
    return 0;
}
