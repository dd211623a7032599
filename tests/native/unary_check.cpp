// Result layouts of the unary map engine and the complex lock-step map for inputs that Python code
// cannot build yet (gaps, permuted or reversed axes): serial and pooled roads, values checked
// element by element. Prints "ok" and exits 0, or names the failed check and exits 1.
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/numerics/vector_level.h"
#include "mathematics/complex_unary.h"
#include "mathematics/unary.h"
#include "mathematics/unary_rules.h"
#include "threadpool/thresholds.h"

#include "arrays.h"
#include "check.h"

using namespace brontel;
using native::logical;
using namespace brontel::math;

namespace {

// An input of `shape` and `strides` over storage of `storage` elements holding 1, 2, 3, ...,
// its element with all indices 0 at `offset`.
Array strided(int64_t storage, Shape shape, Strides strides, int64_t offset, double first = 1.0) {
    return native::strided_over(storage, std::move(shape), std::move(strides), offset,
                                [first](int64_t i) { return first + double(i); });
}

void set_expensive(uint64_t n) { pool::store_threshold(pool::Cost::expensive, n); }

// sin over `x`: the result's strides on the serial road and on the pool, the same values on both.
void check_map(const Array& x, const Strides& serial, const Strides& pooled) {
    std::vector<double> in = logical(x);
    for (bool on_pool : {false, true}) {
        set_expensive(on_pool ? 1 : 32768);
        Result<Array> r = unary_map(x, pool::Cost::expensive, Sin{});
        CHECK(r.ok());
        CHECK(r->strides() == (on_pool ? pooled : serial));
        std::vector<double> v = logical(*r);
        CHECK(v.size() == in.size());
        for (size_t i = 0; i < in.size(); ++i) CHECK(v[i] == std::sin(in[i]));
    }
}

// A count equal to the threshold goes to the pool, one below stays on the calling thread: a
// reversed vector keeps its stride only on the calling thread.
void check_threshold_boundary() {
    Array x = strided(100, {100}, {-1}, 99);
    set_expensive(100);
    Result<Array> pooled = unary_map(x, pool::Cost::expensive, Sin{});
    set_expensive(101);
    Result<Array> serial = unary_map(x, pool::Cost::expensive, Sin{});
    CHECK(pooled.ok() && serial.ok());
    CHECK(pooled->strides() == Strides{1} && serial->strides() == Strides{-1});
    CHECK(logical(*pooled) == logical(*serial));
    set_expensive(32768);
}

struct TwoParts {
    ComplexValue apply(double a, double b) const { return {a - b, a * b}; }
};

// (re - im, re * im) and hypot(re, im): both result parts in the order voted for the two input parts.
void check_complex(const Array& re, const Array& im, const Strides& want) {
    NdArray x;
    Result<Array> rc = re.clone(), ic = im.clone();
    CHECK(rc.ok() && ic.ok());
    x.data = std::move(rc).value();
    x.imag = std::move(ic).value();
    Result<NdArray> r = complex_map(x, TwoParts{});
    CHECK(r.ok() && r->data.strides() == want && r->imag->strides() == want);
    Result<Array> m = complex_to_real_map(x, Hypot{});
    CHECK(m.ok() && m->strides() == want);
    std::vector<double> a = logical(re), b = logical(im), p = logical(r->data), q = logical(*r->imag),
                        h = logical(*m);
    for (size_t i = 0; i < a.size(); ++i) CHECK(p[i] == a[i] - b[i] && q[i] == a[i] * b[i] && h[i] == std::hypot(a[i], b[i]));
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    // Gaps, leaning toward column order: row-major serially, column-major on the pool.
    check_map(strided(24, {3, 4}, {1, 6}, 0), {4, 1}, {1, 3});
    // The same with rows long enough for tiles (the serial road reads rows across the storage
    // order tile by tile), and rows wider than a tile (taken in column blocks).
    check_map(strided(41 * 45, {40, 45}, {1, 41}, 0), {45, 1}, {1, 40});
    check_map(strided(7 * 300, {6, 300}, {1, 7}, 0), {300, 1}, {1, 6});
    // Gaps leaning toward row order: row-major on both roads.
    check_map(strided(24, {3, 4}, {8, 1}, 0), {4, 1}, {4, 1});
    // One block with permuted axes: the serial road keeps the strides, the pool gives row-major.
    check_map(strided(24, {3, 2, 4}, {4, 12, 1}, 0), {4, 12, 1}, {8, 4, 1});
    // Column-major: column-major on both roads.
    check_map(strided(24, {2, 3, 4}, {1, 2, 6}, 0), {1, 2, 6}, {1, 2, 6});
    // Reversed axes: kept serially, dropped on the pool.
    check_map(strided(5, {5}, {-1}, 4), {-1}, {1});
    check_map(strided(24, {2, 3, 4}, {-12, 4, -1}, 15), {-12, 4, -1}, {12, 4, 1});
    // A reversed first axis of stride -1 does not lean toward column order.
    check_map(strided(24, {4, 3}, {-1, 8}, 3), {3, 1}, {3, 1});
    // 0-d and empty inputs.
    check_map(strided(1, {}, {}, 0), {}, {});
    check_map(strided(1, {0, 3}, {3, 1}, 0), {3, 1}, {3, 1});
    check_threshold_boundary();

    // Complex: both parts row-major, both column-major, one of each (a tie: row-major), gaps
    // leaning toward column order with a column-major partner (column-major), a reversed part.
    Array rm = strided(12, {3, 4}, {4, 1}, 0, 1.0), rm2 = strided(12, {3, 4}, {4, 1}, 0, 20.0);
    Array cm = strided(12, {3, 4}, {1, 3}, 0, 1.0), cm2 = strided(12, {3, 4}, {1, 3}, 0, 20.0);
    Array gaps = strided(24, {3, 4}, {1, 6}, 0, 40.0);
    check_complex(rm, rm2, {4, 1});
    check_complex(cm, cm2, {1, 3});
    check_complex(rm, cm, {4, 1});
    check_complex(gaps, cm, {1, 3});
    check_complex(strided(5, {5}, {-1}, 4), strided(5, {5}, {1}, 0), {1});
    // 0-d and empty complex inputs.
    check_complex(strided(1, {}, {}, 0), strided(1, {}, {}, 0, 5.0), {});
    check_complex(strided(1, {2, 0}, {0, 1}, 0), strided(1, {2, 0}, {0, 1}, 0), {1, 1});
    std::printf("ok\n");
    return 0;
}
