// The random submodule: each calling thread draws from its own engine.
#include "random/fill.h"
#include "random/random.h"
#include "random/seeding.h"

namespace brontel::random {
namespace {

// The model of every sampling function: a base value and the chunk fill for a shape with axes,
// one sample drawn in place without.
template <class Body, class Scalar>
Result<NdArray> draw(const RawShape& shape, const Body& body, Scalar scalar) {
    // A 0-d shape takes one sample straight from the thread's engine, with no base value drawn.
    if (shape.empty()) {
        BR_ASSIGN(RandomEngine * e, thread_engine());
        return scalar_array(scalar(*e));
    }
    // Allocating first means a shape that cannot be stored fails before the engine is advanced.
    BR_ASSIGN(Array a, allocate_result(shape));
    BR_ASSIGN(RandomEngine * e, thread_engine());
    // The calling thread's engine advances by exactly one value per call with axes, however many
    // elements the array has.
    const uint64_t base = e->next_u64();
    return fill_parallel(std::move(a), base, body);
}

}  // namespace

// The process seed changes only if still unset, so engines of threads made later derive from the
// first seed given. The caller's own engine is seeded with val itself. It never fails.
Status seed(uint64_t val) {
    global_seed_set_if_unset(val);
    reseed_thread_engine(val);
    return {};
}

// Returns the process seed, drawing it from entropy if unset, not the position of any engine.
Result<uint64_t> get_state() { return global_seed_get_or_init(); }

Result<NdArray> rand(VarArgs args) {
    BR_ASSIGN(RawShape shape, shape_from_args(args));
    return draw(shape, UniformBody{0.0, 1.0}, [](RandomEngine& e) { return unit_value(e.next_u64()); });
}

Result<NdArray> randn(VarArgs args) {
    BR_ASSIGN(RawShape shape, shape_from_args(args));
    return draw(shape, NormalBody{0.0, 1.0}, [](RandomEngine& e) { return standard_normal_sample(e); });
}

Result<NdArray> randint(int64_t low, int64_t high, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    // Equal bounds are refused too: randint(3, 3) is an error.
    if (!(low < high)) return value_error("low > high (or equal if exclusive) in uniform distribution");
    // Unsigned subtraction avoids signed overflow: low = -2^63, high = 2^63 - 1 gives range 2^64 -
    // 1. Since low < high, the range is never 0.
    const IntRange range(low, (uint64_t)high - (uint64_t)low);
    // The count and the storage are checked before anything is drawn.
    BR_ASSIGN(Array a, allocate_result(shape));
    BR_ASSIGN(RandomEngine * e, thread_engine());
    // Unlike `draw`, all values come directly from this thread's engine. For range 10 the
    // threshold is 2^64 mod 10 = 6, so a product whose low 64 bits fall below 6 is rejected.
    range.fill(*e, a.base(), a.size());
    return NdArray(std::move(a));
}

Result<NdArray> uniform(double low, double high, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_ASSIGN(UniformParams p, uniform_params(low, high));
    return draw(shape, UniformBody{p.low, p.scale},
                [&](RandomEngine& e) { return p.low + p.scale * unit_value(e.next_u64()); });
}

Result<NdArray> normal(double loc, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_TRY(check_normal(scale));
    return draw(shape, NormalBody{loc, scale},
                [&](RandomEngine& e) { return standard_normal_sample(e) * scale + loc; });
}

Result<NdArray> beta(double a, double b, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_ASSIGN(BetaSampler s, BetaSampler::make(a, b));
    return draw(shape, BetaBody{s}, [&](RandomEngine& e) { return s.sample(e); });
}

Result<NdArray> gamma(double shape_param, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    // Shape and scale are checked once by `make`; every sample reuses g.
    BR_ASSIGN(GammaSampler g, GammaSampler::make(shape_param, scale));
    return draw(shape, GammaBody{g}, [&](RandomEngine& e) { return g.sample(e); });
}

Result<NdArray> exponential(double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_ASSIGN(double inv_rate, exponential_inverse_rate(scale));
    return draw(shape, ExponentialBody{inv_rate},
                [&](RandomEngine& e) { return standard_exponential_sample(e) * inv_rate; });
}

}  // namespace brontel::random
