// Generator: array results from one base value and the chunk fill; everything else from a child
// engine seeded by one value of the object's engine.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/record/storage_vector.h"
#include "random/fill.h"
#include "random/objects.h"
#include "random/seeding.h"

namespace brontel::random {

// A given seed is used as it is, zero included. Without one, the seed comes from draw_os_seed, and
// its failure returns before any engine exists.
Result<LockedEngine> make_locked_engine(std::optional<uint64_t> seed) {
    uint64_t s;
    if (seed) {
        s = *seed;
    } else {
        BR_ASSIGN(s, draw_os_seed());
    }
    return LockedEngine{RandomEngine::from_seed(s)};
}

namespace {

// Every array fill in the continuous family takes exactly one 64-bit value from the object's
// engine, read under g_engine_mu so that concurrent callers each get a distinct value.
uint64_t base_draw(const LockedEngine& g) {
    std::lock_guard<std::mutex> l(g_engine_mu);
    return g.engine.next_u64();
}

// The continuous family: a fill from one base value, or one sample from a child engine.
template <class Body, class Scalar>
Result<NdArray> continuous(const LockedEngine& g, const RawShape& shape, const Body& body, Scalar scalar) {
    // With no size the result is a 0-d array holding one sample from a fresh child engine; the
    // base value is not drawn.
    if (shape.empty()) {
        RandomEngine child = child_engine(g.engine);
        return scalar_array(scalar(child));
    }
    // Storage is made before the base draw, so a shape that cannot be held fails with the stream
    // unchanged. The fill is then chunked from that base, so the values do not depend on the
    // thread count.
    BR_ASSIGN(Array a, allocate_result(shape));
    const uint64_t base = base_draw(g);
    return fill_parallel(std::move(a), base, body);
}

// The same where the one sample is the body's own fill of one value.
template <class Body>
Result<NdArray> continuous(const LockedEngine& g, const RawShape& shape, const Body& body) {
    // The scalar sample is the body filling one element, so a scalar and element 0 of an array
    // follow the same rule, though from different engines.
    return continuous(g, shape, body, [&](RandomEngine& e) {
        double out;
        body(e, &out, 1);
        return out;
    });
}

// The sequential family: every sample from one child engine, in row-major order.
template <class Sample>
Result<NdArray> sequential(const LockedEngine& g, const RawShape& shape, Sample sample) {
    // Unlike continuous, every element comes from one child engine in row-major order on the
    // calling thread. Element k therefore depends on all draws before it, and nothing is parallel.
    // The child is taken only after allocation succeeds.
    if (shape.empty()) {
        RandomEngine child = child_engine(g.engine);
        return scalar_array((double)sample(child));
    }
    BR_ASSIGN(Array a, allocate_result(shape));
    RandomEngine child = child_engine(g.engine);
    double* out = a.base();
    for (int64_t k = 0, n = a.size(); k < n; ++k) out[k] = (double)sample(child);
    return NdArray(std::move(a));
}

// A uniform integer in [0, k), k >= 1: 32-bit words while k <= 2^32, 64-bit values above.
struct IndexDraw {
    // The threshold fields are computed once per bound: t32 = 2^32 mod k, or t64 = 2^64 mod k. A
    // product whose low half falls below the threshold is rejected. For example, k = 3 gives t32 =
    // 1, so one 32-bit word in 2^32 is redrawn and p >> 32 lies in [0, 3).
    uint64_t k;
    uint32_t r32 = 0, t32 = 0;
    uint64_t t64 = 0;
    explicit IndexDraw(uint64_t k_) : k(k_) {
        if (k <= (uint64_t{1} << 32)) {
            r32 = (uint32_t)k;
            t32 = r32 ? (uint32_t)(0u - r32) % r32 : 0;
        } else {
            t64 = (0 - k) % k;
        }
    }
    uint64_t operator()(RandomEngine& e) const {
        if (k <= (uint64_t{1} << 32)) {
            // A bound of exactly 2^32 truncates r32 to 0, and every 32-bit word is then already
            // uniform over the range.
            if (r32 == 0) return e.next_u32();
            for (;;) {
                uint64_t p = (uint64_t)e.next_u32() * r32;
                if ((uint32_t)p >= t32) return p >> 32;
            }
        }
        for (;;) {
            unsigned __int128 p = (unsigned __int128)e.next_u64() * k;
            if ((uint64_t)p >= t64) return (uint64_t)(p >> 64);
        }
    }
};

// A new IndexDraw is built for each call, recomputing the threshold, because the shuffle's bound
// changes at every step.
inline uint64_t uniform_index(RandomEngine& e, uint64_t k) { return IndexDraw(k)(e); }

// Fisher-Yates from the end over m elements: swap(i - 1, uniform_index(i)) for i = m .. 2.
template <class Swap>
void shuffle_values(RandomEngine& e, uint64_t m, Swap swap) {
    // With m of 0 or 1 nothing is drawn; otherwise there are m - 1 draws. For m = 3: swap(2, index
    // in [0, 3)), then swap(1, index in [0, 2)).
    for (uint64_t i = m; i >= 2; --i) swap(i - 1, uniform_index(e, i));
}

void shuffle_doubles(RandomEngine& e, double* x, uint64_t m) {
    shuffle_values(e, m, [x](uint64_t a, uint64_t b) { std::swap(x[a], x[b]); });
}

}  // namespace

// The scalar path reads one next_u64, the same value UniformBody's run path would read for its
// first element.
Result<NdArray> gen_random(const LockedEngine& g, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    return continuous(g, shape, UniformBody{0.0, 1.0}, [](RandomEngine& e) { return unit_value(e.next_u64()); });
}

Result<NdArray> gen_standard_normal(const LockedEngine& g, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    return continuous(g, shape, NormalBody{0.0, 1.0},
                      [](RandomEngine& e) { return standard_normal_sample(e) * 1.0 + 0.0; });
}

// Size errors come before parameter errors, and both come before any draw.
Result<NdArray> gen_uniform(const LockedEngine& g, double low, double high, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_ASSIGN(UniformParams p, uniform_params(low, high));
    return continuous(g, shape, UniformBody{p.low, p.scale},
                      [&](RandomEngine& e) { return p.low + p.scale * unit_value(e.next_u64()); });
}

Result<NdArray> gen_normal(const LockedEngine& g, double loc, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_TRY(check_normal(scale));
    return continuous(g, shape, NormalBody{loc, scale},
                      [&](RandomEngine& e) { return standard_normal_sample(e) * scale + loc; });
}

Result<NdArray> gen_beta(const LockedEngine& g, double a, double b, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_ASSIGN(BetaSampler s, BetaSampler::make(a, b));
    return continuous(g, shape, BetaBody{s}, [&](RandomEngine& e) { return s.sample(e); });
}

Result<NdArray> gen_gamma(const LockedEngine& g, double shape_param, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_ASSIGN(GammaSampler s, GammaSampler::make(shape_param, scale));
    return continuous(g, shape, GammaBody{s}, [&](RandomEngine& e) { return s.sample(e); });
}

Result<NdArray> gen_exponential(const LockedEngine& g, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_ASSIGN(double m, exponential_inverse_rate(scale));
    return continuous(g, shape, ExponentialBody{m},
                      [&](RandomEngine& e) { return standard_exponential_sample(e) * m; });
}

// A NaN fails each `>` test, so it is refused as well.
Result<NdArray> gen_weibull(const LockedEngine& g, double a, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    if (!(a > 0)) return value_error("scale is not positive in Weibull distribution");
    if (!(scale > 0)) return value_error("shape is not positive in Weibull distribution");
    const WeibullBody body{a, 1.0 / scale};
    return continuous(g, shape, body);
}

// Only scale is checked; loc may be any double.
Result<NdArray> gen_cauchy(const LockedEngine& g, double loc, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    if (!(scale > 0)) return value_error("scale is not positive in Cauchy distribution");
    const CauchyBody body{loc, scale};
    return continuous(g, shape, body);
}

// Logistic values are log(u / (1 - u)) * scale + loc, drawn sequentially from one child engine, so
// they are not chunk-seeded.
Result<NdArray> gen_logistic(const LockedEngine& g, double loc, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    return sequential(g, shape, [&](RandomEngine& e) {
        double u = unit_value(e.next_u64());
        return std::log(u / (1.0 - u)) * scale + loc;
    });
}

// Inverse distribution function split at u = 0.5: the lower half maps below loc, the upper half
// above it.
Result<NdArray> gen_laplace(const LockedEngine& g, double loc, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    return sequential(g, shape, [&](RandomEngine& e) {
        double u = unit_value(e.next_u64());
        return u < 0.5 ? std::log(2.0 * u) * scale + loc : loc - std::log(2.0 * (1.0 - u)) * scale;
    });
}

Result<NdArray> gen_integers(const LockedEngine& g, int64_t low, std::optional<int64_t> high, PyObject* size,
                             bool endpoint) {
    // With one bound the range is [0, low). For example, integers(5) gives lo = 0 and hi = 5.
    int64_t lo = high ? low : 0;
    int64_t hi = high ? *high : low;
    // With endpoint the inclusive bound is kept: its exclusive bound may not fit (2^63 - 1 + 1), and
    // a range of 0 then stands for all 2^64 values.
    if (endpoint ? !(lo <= hi) : !(lo < hi)) return value_error("high must be > low");
    // Unsigned subtraction cannot overflow. For example, lo = -3 and hi = 2 give 5;
    // INT64_MIN..INT64_MAX with endpoint wraps to 0.
    uint64_t range = (uint64_t)hi - (uint64_t)lo + (endpoint ? 1 : 0);
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    const IntRange r(lo, range);
    // The bounds are checked before the size is parsed, so a bad range is reported first. Integer
    // results are stored as doubles.
    if (shape.empty()) {
        RandomEngine child = child_engine(g.engine);
        return scalar_array((double)r.draw(child));
    }
    BR_ASSIGN(Array a, allocate_result(shape));
    RandomEngine child = child_engine(g.engine);
    r.fill(child, a.base(), a.size());
    return NdArray(std::move(a));
}

namespace {

// The population of `choice`: an ndarray's real parts in row-major order, or a list's items.
Result<StorageVector<double>> read_population(PyObject* a) {
    // The SharedBorrow is held until the function returns, so it covers the copy. An empty array
    // skips the copy.
    StorageVector<double> v;
    if (is_ndarray(a)) {
        Result<SharedBorrow> b = SharedBorrow::take(a);
        if (!b) return type_error("a must be array-like");
        const NdArray& arr = ndarray_of(a);
        v.resize((size_t)arr.size());
        if (!v.empty()) arr.data.copy_to_row_major(v.data());
        return v;
    }
    // Only ndarrays and lists are read; a tuple or any other sequence is refused with TypeError.
    if (!PyList_Check(a)) return type_error("a must be array-like");
    // The binding layer's sequence reading: a length memory cannot hold is refused before any item
    // is read, and a pending signal ends a long read.
    BR_ASSIGN(const Py_ssize_t n, sequence_length(a, sizeof(double)));
    if (n > 0) v.reserve((size_t)n);
    // Items are converted in order, and the first that fails to_double ends the read with its own
    // error.
    BR_TRY(iterate_items(a, [&](PyObject* item) -> Status {
        BR_ASSIGN(const double d, to_double(item));
        v.push_back(d);
        return {};
    }));
    return v;
}

}  // namespace

Result<PyObject*> gen_choice(const LockedEngine& g, PyObject* a, std::optional<uint64_t> size, bool replace) {
    // The result is made before the child engine is taken: a size that cannot be held fails with
    // the stream unchanged, after the population's own errors.
    Result<Array> made = size ? allocate_result(RawShape{*size}) : Result<Array>(Array());
    std::optional<RandomEngine> child_slot;
    // The child engine is taken whenever allocation succeeded. A later population or parameter
    // error therefore still leaves the object's engine one value further on.
    if (made) child_slot.emplace(child_engine(g.engine));
    BR_ASSIGN(StorageVector<double> pop, read_population(a));
    const uint64_t m = pop.size();
    const uint64_t n = size ? *size : 1;
    // The checks run in this order: population read, emptiness, the replace limit, and then the
    // allocation error.
    if (m == 0) return value_error("a must be non-empty");
    if (!replace && n > m) return value_error("Cannot take a larger sample than population when 'replace=false'");
    if (!made) return made.take_error();
    Array out = std::move(made).value();
    RandomEngine& child = *child_slot;
    double first = 0.0;
    if (replace) {
        // One IndexDraw over m serves every draw, so its threshold is computed once.
        const IndexDraw idx(m);
        for (uint64_t i = 0; i < n; ++i) {
            double v = pop[idx(child)];
            if (size) out.base()[i] = v;
            else first = v;
        }
    } else {
        // The whole population is shuffled even when n is smaller. For example, m = 5 and n = 2
        // cost four draws and keep pos[0] and pos[1].
        StorageVector<uint64_t> pos(m);
        for (uint64_t i = 0; i < m; ++i) pos[i] = i;
        shuffle_values(child, m, [&](uint64_t x, uint64_t y) { std::swap(pos[x], pos[y]); });
        if (size) {
            for (uint64_t i = 0; i < n; ++i) out.base()[i] = pop[pos[i]];
        } else {
            first = pop[pos[0]];
        }
    }
    if (!size) {
        PyObject* f = PyFloat_FromDouble(first);
        // If the float cannot be made, the pending Python error is returned.
        if (!f) return take_current_error();
        return f;
    }
    return to_py(NdArray(std::move(out)));
}

Result<None_t> gen_shuffle(const LockedEngine& g, PyObject* a) {
    // The child engine is taken before the argument is checked, so every failing call still
    // advances the stream.
    RandomEngine child = child_engine(g.engine);
    if (!is_ndarray(a)) return type_error("Expected ndarray");
    // Writing in place needs an exclusive borrow, and an array already borrowed fails like a
    // non-array.
    Result<ExclusiveBorrow> b = ExclusiveBorrow::take(a);
    if (!b) return type_error("Expected ndarray");
    NdArray& arr = ndarray_of(a);
    if (arr.ndim() != 1) return value_error("shuffle only works for 1D arrays");
    const uint64_t m = (uint64_t)arr.size();
    // Strides count doubles, as the indexing re[x * s] shows, and a negative stride works through
    // the signed product.
    const int64_t s = arr.data.strides()[0];
    double* re = arr.data.base();
    if (!arr.imag) {
        if (s == 1) {
            shuffle_doubles(child, re, m);
        } else {
            shuffle_values(child, m, [&](uint64_t x, uint64_t y) { std::swap(re[(int64_t)x * s], re[(int64_t)y * s]); });
        }
        return None;
    }
    // The imaginary parts follow the same exchanges.
    double* im = arr.imag->base();
    const int64_t si = arr.imag->strides()[0];
    // The real and imaginary buffers may have different strides, but both are swapped at the same
    // pair of positions.
    shuffle_values(child, m, [&](uint64_t x, uint64_t y) {
        std::swap(re[(int64_t)x * s], re[(int64_t)y * s]);
        std::swap(im[(int64_t)x * si], im[(int64_t)y * si]);
    });
    return None;
}

Result<NdArray> gen_permutation(const LockedEngine& g, PyObject* a) {
    // A length whose range cannot be held fails before the child engine is taken.
    Result<uint64_t> n = to_uint64(a);
    // A value to_uint64 accepts gives 0 .. n - 1 shuffled. Any other argument, a negative int
    // included, drops that error and is tried as an ndarray.
    if (n) {
        BR_ASSIGN(Array out, allocate_result(RawShape{*n}));
        RandomEngine child = child_engine(g.engine);
        double* x = out.base();
        for (uint64_t i = 0; i < *n; ++i) x[i] = (double)i;
        shuffle_doubles(child, x, *n);
        return NdArray(std::move(out));
    }
    // So is an array's copy; an object that is neither (or an array borrowed for writing) fails
    // after it, as every failure on `a` does.
    SharedBorrow borrow;
    bool borrowed = false;
    Array out;
    if (is_ndarray(a)) {
        Result<SharedBorrow> b = SharedBorrow::take(a);
        if (b) {
            // The copy takes the array's shape, but the shuffle runs over all its elements as one
            // flat row-major run, not by rows.
            BR_ASSIGN(out, Array::empty(ndarray_of(a).shape()));
            borrow = std::move(b).value();
            borrowed = true;
        }
    }
    RandomEngine child = child_engine(g.engine);
    if (!borrowed) return type_error("Expected integer or ndarray");
    const NdArray& arr = ndarray_of(a);
    // An empty array skips the copy, and its shuffle of zero elements draws nothing.
    if (out.size()) arr.data.copy_to_row_major(out.base());
    shuffle_doubles(child, out.base(), (uint64_t)out.size());
    return NdArray(std::move(out));
}

Result<NdArray> gen_binomial(const LockedEngine& g, uint64_t n, double p, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    // The sampler validates n and p after the size is parsed, and each sample is drawn
    // sequentially and stored as a double.
    BR_ASSIGN(BinomialSampler b, BinomialSampler::make(n, p));
    return sequential(g, shape, [&](RandomEngine& e) { return b.sample(e); });
}

Result<NdArray> gen_poisson(const LockedEngine& g, double lam, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    // The lam check comes before any draw; the samples then follow the sequential family's single
    // child engine.
    BR_ASSIGN(PoissonSampler ps, PoissonSampler::make(lam));
    return sequential(g, shape, [&](RandomEngine& e) { return ps.sample(e); });
}

}  // namespace brontel::random
