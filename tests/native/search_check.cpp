// Truth tests, masks and non-zero searches over operands that Python code cannot build yet (gaps,
// permuted or reversed axes, zero strides): every answer checked against a plain walk of the
// elements in logical order. Prints "ok" and exits 0, or names the failed check and exits 1.
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/numerics/vector_level.h"
#include "binary/truth_tests.h"
#include "searching/hits.h"

#include "arrays.h"
#include "check.h"

using namespace brontel;
using native::logical;

namespace {

// Storage of `storage` elements: zeros of both signs, NaN, infinities and ordinary values, so
// that every test meets true and false elements.
Array strided(int64_t storage, Shape shape, Strides strides, int64_t offset, int salt) {
    return native::strided_over(storage, std::move(shape), std::move(strides), offset, [salt](int64_t i) {
        const int64_t k = (i * 7 + salt) % 11;
        double v = double(i + 1);
        if (k == 0) v = 0.0;
        if (k == 1) v = -0.0;
        if (k == 2) v = NAN;
        if (k == 3) v = -INFINITY;
        return v;
    });
}

bool same_bits(double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); }

void check_truth(const Array& a) {
    const std::vector<double> v = logical(a);
    bool every = true, some = false;
    for (double x : v) {
        every = every && x != 0.0;
        some = some || x != 0.0;
    }
    CHECK(binary::all_nonzero(a) == every);
    CHECK(binary::any_nonzero(a) == some);

    // Masks: a one-block input keeps its strides, any other gives a row-major mask.
    const bool block = a.is_one_block();
    struct Case {
        Result<NdArray> (*f)(const NdArray&);
        bool (*test)(double);
    };
    const Case cases[] = {
        {binary::isnan, [](double d) { return std::isnan(d); }},
        {binary::isinf, [](double d) { return std::isinf(d); }},
        {binary::isfinite, [](double d) { return std::isfinite(d); }},
    };
    for (const Case& c : cases) {
        // The functions take a record: a clone keeps the storage layout.
        Result<Array> copy = a.clone();
        CHECK(copy.ok());
        NdArray rec(std::move(copy).value());
        Result<NdArray> m = c.f(rec);
        CHECK(m.ok());
        CHECK(m->data.shape() == a.shape());
        CHECK(block ? m->data.strides() == a.strides() : m->data.is_row_major());
        const std::vector<double> got = logical(m->data);
        CHECK(got.size() == v.size());
        for (size_t i = 0; i < v.size(); ++i) CHECK(got[i] == (c.test(v[i]) ? 1.0 : 0.0));
    }

    // allclose and array_equal against the row-major copy, then with one element changed.
    Result<Array> rm = a.to_row_major();
    CHECK(rm.ok());
    NdArray left(std::move(a.clone().value())), right(std::move(rm).value());
    bool has_nan = false;
    for (double d : v) has_nan = has_nan || std::isnan(d);
    CHECK(binary::array_equal(left, right) == (!has_nan));
    CHECK(binary::allclose(left, right, 0.0, 0.0) == (!has_nan));  // NaN fails, equal infinities pass
    if (!v.empty()) {
        // change the last logical element that is finite
        for (size_t i = v.size(); i-- > 0;) {
            if (!std::isfinite(v[i])) continue;
            right.data.base()[i] = v[i] + 1.0;
            CHECK(binary::allclose(left, right, 0.0, 0.5) == false);
            CHECK(binary::allclose(left, right, 0.0, 1.0) == (!has_nan));
            CHECK(binary::array_equal(left, right) == false);
            break;
        }
    }
}

void check_search(const Array& a) {
    const std::vector<double> v = logical(a);
    const size_t nd = a.ndim();
    std::vector<int64_t> hits;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0) hits.push_back((int64_t)i);
    CHECK(searching::count_true(a) == (int64_t)hits.size());

    // coordinates by division, the plain way
    auto coord = [&](int64_t p, size_t k) {
        int64_t c = 0;
        for (size_t j = nd; j-- > 0;) {
            const int64_t here = p % a.shape()[j];
            p /= a.shape()[j];
            if (j == k) c = here;
        }
        return c;
    };
    Result<std::vector<Array>> cols = searching::nonzero_coordinates(a);
    CHECK(cols.ok() && cols->size() == (nd ? nd : 1));
    for (size_t k = 0; k < cols->size(); ++k) {
        const Array& c = (*cols)[k];
        CHECK(c.size() == (int64_t)hits.size());
        for (size_t h = 0; h < hits.size(); ++h) CHECK(c.base()[h] == double(nd ? coord(hits[h], k) : 0));
    }
    Result<Array> rows = searching::coordinate_rows(a);
    CHECK(rows.ok() && rows->shape() == (Shape{(int64_t)hits.size(), (int64_t)nd}));
    for (size_t h = 0; h < hits.size(); ++h)
        for (size_t k = 0; k < nd; ++k) CHECK(rows->base()[h * nd + k] == double(coord(hits[h], k)));
    Result<Array> flat = searching::flat_positions(a);
    CHECK(flat.ok() && flat->size() == (int64_t)hits.size());
    for (size_t h = 0; h < hits.size(); ++h) CHECK(flat->base()[h] == double(hits[h]));

    // compress against itself: the true elements, bit for bit
    Result<Array> kept = searching::compress(a, a);
    CHECK(kept.ok() && kept->size() == (int64_t)hits.size());
    for (size_t h = 0; h < hits.size(); ++h) CHECK(same_bits(kept->base()[h], v[(size_t)hits[h]]));
}

void check(const Array& a) {
    check_truth(a);
    check_search(a);
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    for (int salt = 0; salt < 11; ++salt) {
        check(strided(5, {5}, {-1}, 4, salt));                           // reversed
        check(strided(24, {3, 4}, {1, 6}, 0, salt));                     // gaps, leaning column-major
        check(strided(24, {3, 2, 4}, {4, 12, 1}, 0, salt));              // one block, permuted axes
        check(strided(24, {2, 3, 4}, {-12, 4, -1}, 15, salt));           // reversed axes in one block
        check(strided(40, {4, 5}, {-10, 2}, 30, salt));                  // reversed rows with gaps
        check(strided(6, {3, 4}, {2, 0}, 0, salt));                     // a repeated axis (stride 0)
        check(strided(30, {2, 1, 3, 1}, {15, 99, -5, 7}, 10, salt));     // length-1 axes of any stride
        check(strided(1, {}, {}, 0, salt));                              // 0-d
        check(strided(3000, {3, 1000}, {1000, 1}, 0, salt));             // row-major, long runs
        check(strided(3000, {1000, 3}, {1, 1000}, 0, salt));             // column-major, long
        check(strided(8, {2, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1}, 0, salt));  // overlapping strides
        check(strided(4, {0, 3}, {3, 1}, 0, salt));                      // empty
    }
    std::printf("ok\n");
    return 0;
}
