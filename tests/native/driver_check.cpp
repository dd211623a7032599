// Result layouts of the element-wise driver for operands that Python code cannot build yet
// (gaps, permuted or reversed axes): serial and pooled roads, values checked element by element.
// Prints "ok" and exits 0, or names the failed check and exits 1.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/numerics/vector_level.h"
#include "binary/driver.h"
#include "binary/arithmetic_rules.h"
#include "threadpool/global.h"
#include "threadpool/thresholds.h"

#include "arrays.h"
#include "check.h"

using namespace brontel;
using native::logical;
using namespace brontel::binary;


namespace {

// An operand of `shape` and `strides` over storage of `storage` elements holding 0, 1, 2, ...,
// its element with all indices 0 at `offset`.
Array strided(int64_t storage, Shape shape, Strides strides, int64_t offset) {
    return native::strided_over(storage, std::move(shape), std::move(strides), offset,
                                [](int64_t i) { return double(i); });
}

void set_cheap(uint64_t n) { pool::store_threshold(pool::Cost::cheap, n); }

// x - 0.5 over `c` with the 0-d operand on the right, and 10 / y with it on the left; the
// result's strides on the serial road and on the pool.
void check_scalar(const Array& c, const Strides& serial, const Strides& pooled) {
    std::vector<double> in = logical(c);
    for (bool on_pool : {false, true}) {
        set_cheap(on_pool ? 1 : 262144);
        Result<Array> right = scalar_map<Side::Right>(Subtract{}, c, 0.5);
        Result<Array> left = scalar_map<Side::Left>(Divide{}, c, 10.0);
        CHECK(right.ok() && left.ok());
        const Strides& want = on_pool ? pooled : serial;
        CHECK(right->strides() == want && left->strides() == want);
        std::vector<double> r = logical(*right), l = logical(*left);
        CHECK(r.size() == in.size() && l.size() == in.size());
        for (size_t i = 0; i < in.size(); ++i) CHECK(r[i] == in[i] - 0.5 && l[i] == 10.0 / in[i]);
    }
}

// a + b over two operands of one shape; the same strides on both roads.
void check_same_shape(const Array& a, const Array& b, const Strides& want) {
    std::vector<double> x = logical(a), y = logical(b);
    for (bool on_pool : {false, true}) {
        set_cheap(on_pool ? 1 : 262144);
        Result<Array> r = broadcast_binary(a, b, Subtract{});
        CHECK(r.ok() && r->strides() == want);
        std::vector<double> v = logical(*r);
        for (size_t i = 0; i < x.size(); ++i) CHECK(v[i] == x[i] - y[i]);
    }
}

// m - row and row / m for m of shape (n, k) and a row of k values, each laid out any way: the
// row's element j meets column j of every row, on both roads, and the result is row-major.
void check_rows(const Array& m, const Array& row) {
    const int64_t n = m.shape()[0], k = m.shape()[1];
    std::vector<double> x = logical(m), y = logical(row);
    for (bool on_pool : {false, true}) {
        set_cheap(on_pool ? 1 : 262144);
        Result<Array> right = broadcast_binary(m, row, Subtract{});
        Result<Array> left = broadcast_binary(row, m, Divide{});
        CHECK(right.ok() && left.ok());
        CHECK(right->strides() == Strides({k, 1}) && left->strides() == Strides({k, 1}));
        std::vector<double> r = logical(*right), l = logical(*left);
        for (int64_t i = 0; i < n * k; ++i) CHECK(r[i] == x[i] - y[i % k] && l[i] == y[i % k] / x[i]);
    }
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    // Short rows against one row: reversed axes, gaps, column order, a reversed row; long enough
    // for pool chunks that end inside a row.
    const int64_t n = 7001;
    for (int64_t k : {2, 3, 5, 16}) {
        auto plus1 = [](int64_t i) { return double(i) + 1.0; };
        Array rm = native::strided_over(n * k, {n, k}, {k, 1}, 0, plus1);
        Array reversed = native::strided_over(n * k, {n, k}, {-k, -1}, n * k - 1, plus1);
        Array gaps = native::strided_over(2 * n * k, {n, k}, {2 * k, 2}, 1, plus1);
        Array cm = native::strided_over(n * k, {n, k}, {1, n}, 0, plus1);
        Array row = strided(k, {k}, {1}, 0);
        Array row_back = strided(2 * k, {k}, {-2}, 2 * k - 1);
        for (const Array* m : {&rm, &reversed, &gaps, &cm})
            for (const Array* r : {&row, &row_back}) check_rows(*m, *r);
    }

    // Gaps between the columns, leaning toward column order: row-major serially, column-major
    // on the pool (the layout rule for the operand alone).
    check_scalar(strided(24, {3, 4}, {1, 6}, 0), {4, 1}, {1, 3});
    // One block with permuted axes: the serial road keeps the strides, the pool does not.
    check_scalar(strided(24, {3, 2, 4}, {4, 12, 1}, 0), {4, 12, 1}, {8, 4, 1});
    // A reversed axis: serially the result is reversed too.
    check_scalar(strided(5, {5}, {-1}, 4), {-1}, {1});
    check_scalar(strided(24, {2, 3, 4}, {-12, 4, -1}, 15), {-12, 4, -1}, {12, 4, 1});
    // Same shapes: the layout rule for both operands on either road.
    Array gaps = strided(24, {3, 4}, {1, 6}, 0);
    Array cm = strided(12, {3, 4}, {1, 3}, 0);
    Array rm = strided(12, {3, 4}, {4, 1}, 0);
    check_same_shape(gaps, cm, {1, 3});
    check_same_shape(gaps, rm, {4, 1});
    check_same_shape(strided(5, {5}, {-1}, 4), strided(5, {5}, {1}, 0), {1});
    std::printf("ok\n");
    return 0;
}
