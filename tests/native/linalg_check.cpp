// Products and norms of views that Python code cannot build yet (gaps between rows, reversed
// axes, zero strides, strides beyond a 32-bit leading dimension) and the block splits of the
// BLAS calls, reached with small limits. Values are checked against plain loops.
// Prints "ok" and exits 0, or names the failed check and exits 1.
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/numerics/vector_level.h"
#include "linalg/blas.h"
#include "linalg/linalg.h"

#include "arrays.h"
#include "check.h"

using namespace brontel;
using native::logical;
using namespace brontel::linalg;

namespace {

// An array of `shape` and `strides` over `storage` elements holding distinct small values, its
// element with all indices 0 at `offset`.
Array strided(int64_t storage, Shape shape, Strides strides, int64_t offset, double seed = 0.0) {
    return native::strided_over(storage, std::move(shape), std::move(strides), offset, [seed](int64_t i) {
        return std::fmod(i * 0.37 + seed, 3.0) - 1.5 + (i % 7) * 0.01;
    });
}

double at(const View& v, int64_t i, int64_t j) { return v.base[i * v.strides[0] + j * v.strides[1]]; }

bool close(double x, double y) { return std::fabs(x - y) <= 1e-12 * (1.0 + std::fabs(y)); }

void check_gemm(const View& a, const View& b, const blas::BlasLimits& lim) {
    const int64_t m = a.shape[0], k = a.shape[1], n = b.shape[1];
    std::vector<double> c((size_t)(m * n) + 1, 12345.0);
    CHECK(blas::gemm(a, b, c.data(), lim).ok());
    for (int64_t i = 0; i < m; ++i)
        for (int64_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (int64_t t = 0; t < k; ++t) s += at(a, i, t) * at(b, t, j);
            CHECK(close(c[(size_t)(i * n + j)], s));
        }
    CHECK(c[(size_t)(m * n)] == 12345.0);  // nothing written past the result
    // The matrix-vector form with every column of b as the vector.
    for (int64_t j = 0; j < n; ++j) {
        View x{b.base + j * b.strides[1], Shape{k}, Strides{b.strides[0]}};
        std::vector<double> y((size_t)m + 1, 777.0);
        CHECK(blas::gemv(a, x, y.data(), lim).ok());
        for (int64_t i = 0; i < m; ++i) CHECK(close(y[(size_t)i], c[(size_t)(i * n + j)]));
        CHECK(y[(size_t)m] == 777.0);
    }
}

void check_dot(const View& x, const View& y, const blas::BlasLimits& lim) {
    Result<double> d = blas::dot(x, y, lim);
    CHECK(d.ok());
    double s = 0.0;
    for (int64_t i = 0; i < x.shape[0]; ++i) s += x.base[i * x.strides[0]] * y.base[i * y.strides[0]];
    CHECK(close(*d, s));
}

// The operand layouts of a (rows x cols) matrix: row-major, rows with gaps, column-major with
// gaps, reversed rows, reversed columns, both reversed, every element one stride apart in
// neither order, a zero row stride (rows repeated).
std::vector<Array> layouts(int64_t rows, int64_t cols, double seed) {
    std::vector<Array> out;
    const int64_t n = rows * cols;
    out.push_back(strided(n, {rows, cols}, {cols, 1}, 0, seed));
    out.push_back(strided(rows * (cols + 3), {rows, cols}, {cols + 3, 1}, 0, seed));
    out.push_back(strided(cols * (rows + 2), {rows, cols}, {1, rows + 2}, 0, seed));
    out.push_back(strided(n, {rows, cols}, {-cols, 1}, (rows - 1) * cols, seed));
    out.push_back(strided(n, {rows, cols}, {cols, -1}, cols - 1, seed));
    out.push_back(strided(n, {rows, cols}, {-cols, -1}, n - 1, seed));
    out.push_back(strided(2 * n, {rows, cols}, {2 * cols, 2}, 0, seed));
    out.push_back(strided(cols, {rows, cols}, {0, 1}, 0, seed));
    return out;
}

void products_of_layouts(int64_t m, int64_t k, int64_t n, const blas::BlasLimits& lim) {
    std::vector<Array> as = layouts(m, k, 0.1), bs = layouts(k, n, 0.7);
    for (const Array& a : as)
        for (const Array& b : bs) check_gemm(a.view(), b.view(), lim);
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    const blas::BlasLimits full;
    // Small limits: counts split into blocks of 3 (inner blocks accumulated), leading dimensions
    // above 5 gathered, result rows longer than 5 computed one at a time.
    const blas::BlasLimits small{3, 5};
    for (const auto& lim : {full, small}) {
        products_of_layouts(4, 5, 6, lim);
        products_of_layouts(7, 8, 2, lim);
        products_of_layouts(1, 9, 1, lim);
        products_of_layouts(5, 1, 4, lim);
        products_of_layouts(1, 1, 7, lim);
        // Length-1 axes with strides no leading dimension could have.
        Array row = strided(40, {1, 7}, {-1000000000000, 5}, 3);
        Array col = strided(40, {7, 1}, {5, 4000000000000}, 3);
        check_gemm(row.view(), col.view(), lim);
        check_gemm(col.view(), row.view(), lim);
        // Vectors: gaps, reversed, zero stride.
        Array x = strided(30, {10}, {3}, 0), r = strided(10, {10}, {-1}, 9), z = strided(1, {10}, {0}, 0);
        for (const Array* u : {&x, &r, &z})
            for (const Array* v : {&x, &r, &z}) check_dot(u->view(), v->view(), lim);
        // An empty inner count writes zeros; an empty result writes nothing.
        Array e1 = strided(1, {3, 0}, {0, 1}, 0), e2 = strided(1, {0, 4}, {4, 1}, 0);
        check_gemm(e1.view(), e2.view(), lim);
        check_gemm(e2.view(), strided(16, {4, 4}, {4, 1}, 0).view(), lim);
    }

    // matmul of stacks that cannot be regrouped without a copy, and of ones that can; a complex
    // stack with a strided imaginary part.
    {
        struct Stack {
            int64_t storage;
            Shape shape;
            Strides strides;
            int64_t offset;
        };
        const Stack stacks[] = {
            {24, {2, 3, 4}, {1, 2, 6}, 0},      // axes permuted: copied
            {30, {2, 3, 4}, {15, 5, 1}, 0},     // rows with gaps: one (6, 4) view
            {24, {2, 3, 4}, {-12, 4, 1}, 12},   // reversed stack axis: copied
            {24, {2, 1, 3, 4}, {12, 99, 4, 1}, 0},  // a length-1 axis with any stride: one view
        };
        for (const Stack& st : stacks) {
            Array s = strided(st.storage, st.shape, st.strides, st.offset);
            Result<Array> rm = s.to_row_major();
            CHECK(rm.ok());
            NdArray want_in(std::move(rm).value());
            NdArray got_in(std::move(s));
            NdArray b(strided(20, {4, 5}, {1, 4}, 0, 0.3));
            Result<NdArray> want = matmul(want_in, b);
            Result<NdArray> got = matmul(got_in, b);
            CHECK(want.ok() && got.ok());
            CHECK(logical(got->data) == logical(want->data));
            CHECK(got->data.is_row_major() && got->shape() == want->shape());

            NdArray cz(strided(st.storage, st.shape, st.strides, st.offset),
                       strided(st.storage, st.shape, st.strides, st.offset, 1.1));
            Result<Array> zr = cz.data.to_row_major();
            Result<Array> zi = cz.imag->to_row_major();
            CHECK(zr.ok() && zi.ok());
            NdArray cz_rm(std::move(zr).value(), std::move(zi).value());
            Result<NdArray> cgot = matmul(cz, b);
            Result<NdArray> cwant = matmul(cz_rm, b);
            CHECK(cgot.ok() && cwant.ok() && cgot->imag && cwant->imag);
            CHECK(logical(cgot->data) == logical(cwant->data));
            CHECK(logical(*cgot->imag) == logical(*cwant->imag));
        }
    }

    // vdot and the norms read reversed and gapped arrays in logical order.
    {
        Array a = strided(12, {3, 4}, {-4, -1}, 11), b = strided(24, {4, 3}, {1, 8}, 0);
        std::vector<double> x = logical(a), y = logical(b);
        double s = -0.0;
        for (size_t i = 0; i < x.size(); ++i) s = s + x[i] * y[i];
        Result<double> v = vdot(NdArray(std::move(a)), NdArray(std::move(b)));
        CHECK(v.ok() && *v == s);

        Array g = strided(60, {3, 4, 5}, {-20, 1, 4}, 40);
        std::vector<double> lg = logical(g);
        for (int64_t axis = 0; axis < 3; ++axis) {
            Result<Array> copy = Array::copy_of_view(g.view());
            CHECK(copy.ok());
            NdArray gx(std::move(copy).value());
            for (double ord : {1.0, 2.0, HUGE_VAL}) {
                Result<NdArray> r = norm(gx, ord, axis);
                CHECK(r.ok());
                std::vector<double> got = logical(r->data);
                const int64_t dims[3] = {3, 4, 5};
                size_t pos = 0;
                for (int64_t i = 0; i < (axis == 0 ? 1 : 3); ++i)
                    for (int64_t j = 0; j < (axis == 1 ? 1 : 4); ++j)
                        for (int64_t l = 0; l < (axis == 2 ? 1 : 5); ++l) {
                            double acc = 0.0;
                            for (int64_t t = 0; t < dims[axis]; ++t) {
                                int64_t idx[3] = {i, j, l};
                                idx[axis] = t;
                                double e = lg[(size_t)(idx[0] * 20 + idx[1] * 5 + idx[2])];
                                if (ord == 1.0) acc = acc + std::fabs(e);
                                else if (ord == 2.0) acc = acc + e * e;
                                else acc = std::fabs(e) > acc ? std::fabs(e) : acc;
                            }
                            CHECK(got[pos++] == (ord == 2.0 ? std::sqrt(acc) : acc));
                        }
            }
        }
        // Matrix norms of a column-major matrix with gaps: column and row sums in order.
        Array m = strided(40, {3, 5}, {1, 8}, 0);
        std::vector<double> lm = logical(m);
        NdArray mx(std::move(m));
        double best1 = 0.0, bestinf = 0.0;
        for (int j = 0; j < 5; ++j) {
            double s1 = -0.0;
            for (int i = 0; i < 3; ++i) s1 = s1 + std::fabs(lm[(size_t)(i * 5 + j)]);
            if (s1 > best1) best1 = s1;
        }
        for (int i = 0; i < 3; ++i) {
            double s1 = -0.0;
            for (int j = 0; j < 5; ++j) s1 = s1 + std::fabs(lm[(size_t)(i * 5 + j)]);
            if (s1 > bestinf) bestinf = s1;
        }
        CHECK(norm(mx, 1.0, std::nullopt)->data.base()[0] == best1);
        CHECK(norm(mx, HUGE_VAL, std::nullopt)->data.base()[0] == bestinf);
    }
    std::printf("ok\n");
    return 0;
}
