// The one-operand integer maps and the bit functions on arguments that Python code cannot build
// yet (gaps, reversed axes): the maps keep the strides of an argument that fills one block and
// give a row-major result otherwise; packbits and unpackbits read the logical order. Prints "ok"
// and exits 0, or names the failed check and exits 1.
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/numerics/vector_level.h"
#include "bitwise/bitwise.h"
#include "threadpool/thresholds.h"

#include "arrays.h"
#include "check.h"

using namespace brontel;
using native::logical;

namespace {

// An argument of `shape` and `strides` over storage of `storage` elements holding `value(i)` at
// storage position i, its element with all indices 0 at `offset`.
template <class F>
NdArray strided(int64_t storage, Shape shape, Strides strides, int64_t offset, F value) {
    return NdArray(native::strided_over(storage, std::move(shape), std::move(strides), offset, value));
}

double count_model(double v) {
    const double a = std::fabs(v);
    if (std::isnan(a)) return 0.0;
    if (a >= 9223372036854775808.0) return 63.0;
    return static_cast<double>(__builtin_popcountll(static_cast<unsigned long long>(a)));
}

// The three maps: strides as given, values of the logical order, with the pool threshold at 1
// (the maps never use the pool, so a kept stride stays kept).
void check_maps(const NdArray& x, const Strides& want) {
    const std::vector<double> in = logical(x.data);
    Result<NdArray> inv = bitwise::invert(x), neg = bitwise::bitwise_not(x), cnt = bitwise::bitwise_count(x);
    CHECK(inv.ok() && neg.ok() && cnt.ok());
    for (const NdArray* r : {&*inv, &*neg, &*cnt}) CHECK(r->data.strides() == want && r->data.shape() == x.data.shape());
    const std::vector<double> a = logical(inv->data), b = logical(neg->data), c = logical(cnt->data);
    for (size_t i = 0; i < in.size(); ++i) {
        CHECK(a[i] == (in[i] == 0.0 ? 1.0 : 0.0));
        CHECK(b[i] == -std::trunc(in[i]) - 1.0);
        CHECK(c[i] == count_model(in[i]));
    }
}

// packbits and unpackbits against the same calls on a row-major copy of the argument.
void check_bits(const NdArray& x) {
    std::vector<double> in = logical(x.data);
    Result<Array> flat = Array::from_values(Shape{static_cast<int64_t>(in.size())}, in);
    CHECK(flat.ok());
    NdArray copy(std::move(flat).value());
    for (std::string_view order : {"big", "little"}) {
        Result<NdArray> p = bitwise::packbits(x, order), q = bitwise::packbits(copy, order);
        CHECK(p.ok() && q.ok() && logical(p->data) == logical(q->data));
        for (std::optional<uint64_t> count : {std::optional<uint64_t>(), std::optional<uint64_t>(13)}) {
            Result<NdArray> u = bitwise::unpackbits(x, count, order), v = bitwise::unpackbits(copy, count, order);
            CHECK(u.ok() && v.ok() && logical(u->data) == logical(v->data));
        }
    }
}

// The vectorisable integer view and way back against the scalar conversions: every exponent of
// both signs with significands at the ends, single bits and pseudo-random ones; every bit length
// of both signs, ties of rounding included.
void check_lanes() {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] { return state = state * 6364136223846793005ull + 1442695040888963407ull, state ^ (state >> 29); };
    const uint64_t frac = (uint64_t{1} << 52) - 1;
    for (uint64_t sign = 0; sign < 2; ++sign)
        for (uint64_t e = 0; e < 2048; ++e) {
            std::vector<uint64_t> ms = {0, 1, frac, frac - 1, uint64_t{1} << 51};
            for (int k = 0; k < 52; ++k) ms.push_back(uint64_t{1} << k);
            for (int k = 0; k < 64; ++k) ms.push_back(next() & frac);
            for (uint64_t m : ms) {
                const double x = std::bit_cast<double>((sign << 63) | (e << 52) | m);
                CHECK(bitwise::lanes::int_view(x) == saturating_to_int64(x));
                CHECK(bitwise::lanes::small(x) == (std::fabs(x) < 0x1p51 && std::trunc(x) == x));
                if (bitwise::lanes::small(x)) CHECK(bitwise::lanes::small_int_view(x) == saturating_to_int64(x));
            }
        }
    for (int len = 1; len <= 64; ++len)
        for (int k = 0; k < 512; ++k) {
            const uint64_t top = uint64_t{1} << (len - 1);
            uint64_t u = (next() & (top - 1 + top)) | top;
            if (k < 2 && len > 54) u = (u & ~((uint64_t{1} << (len - 53)) - 1)) | (uint64_t{1} << (len - 54)) | k;  // a tie
            for (int64_t v : {static_cast<int64_t>(u), static_cast<int64_t>(0 - u)}) {
                CHECK(std::bit_cast<uint64_t>(bitwise::lanes::to_double(v)) == std::bit_cast<uint64_t>(static_cast<double>(v)));
                if (v >= -(int64_t{1} << 51) && v < (int64_t{1} << 51))
                    CHECK(bitwise::lanes::small_to_double(v) == static_cast<double>(v));
            }
        }
    CHECK(std::bit_cast<uint64_t>(bitwise::lanes::to_double(0)) == 0 && bitwise::lanes::small_to_double(0) == 0.0);
    CHECK(!std::signbit(bitwise::lanes::small_to_double(0)));
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    check_lanes();
    pool::store_threshold(pool::Cost::cheap, 1);
    pool::store_threshold(pool::Cost::medium, 1);
    pool::store_threshold(pool::Cost::expensive, 1);
    double (*values)(int64_t) = [](int64_t i) { return (i % 3 == 0 ? -1.0 : 1.0) * double(i * i) * 2.5; };
    double (*bits)(int64_t) = [](int64_t i) { return double((i * 7) % 11 % 2); };
    // Gaps: row-major results.
    check_maps(strided(24, {3, 4}, {1, 6}, 0, values), {4, 1});
    check_maps(strided(24, {3, 4}, {8, 1}, 0, values), {4, 1});
    // One block with reversed or permuted axes: the strides are kept.
    check_maps(strided(5, {5}, {-1}, 4, values), {-1});
    check_maps(strided(24, {2, 3, 4}, {-12, 4, -1}, 15, values), {-12, 4, -1});
    check_maps(strided(24, {3, 2, 4}, {4, 12, 1}, 0, values), {4, 12, 1});
    // Reversed with gaps: row-major.
    check_maps(strided(20, {2, 5}, {10, -2}, 8, values), {5, 1});
    for (auto f : {values, bits}) {
        check_bits(strided(24, {3, 4}, {1, 6}, 0, f));
        check_bits(strided(24, {2, 3, 4}, {-12, 4, -1}, 15, f));
        check_bits(strided(40, {2, 5}, {20, -3}, 12, f));
        check_bits(strided(24, {3, 2, 4}, {4, 12, 1}, 0, f));
    }
    std::printf("ok\n");
    return 0;
}
