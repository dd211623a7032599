// RandomState: array results from one base value and the chunk fill; results without axes, and
// every randint, drawn directly from the object's engine under the engine lock.
#include <mutex>

#include "random/fill.h"
#include "random/objects.h"
#include "random/seeding.h"

namespace brontel::random {
namespace {

// An array draw takes exactly one 64-bit base from the object's engine, however many elements it
// has, and fill_parallel derives every element from that base with body outside the lock; only a
// 0-d result calls scalar on the engine itself.
template <class Body, class Scalar>
Result<NdArray> state_draw(const LockedEngine& r, const RawShape& shape, const Body& body, Scalar scalar) {
    if (shape.empty()) {
        double v;
        {
            std::lock_guard<std::mutex> l(g_engine_mu);
            v = scalar(r.engine);
        }
        return scalar_array(v);
    }
    // Allocation comes before the lock and the draw, so a failed allocation leaves the engine
    // unadvanced.
    BR_ASSIGN(Array a, allocate_result(shape));
    uint64_t base;
    {
        std::lock_guard<std::mutex> l(g_engine_mu);
        base = r.engine.next_u64();
    }
    return fill_parallel(std::move(a), base, body);
}

}  // namespace

Result<NdArray> rs_rand(const LockedEngine& r, VarArgs args) {
    BR_ASSIGN(RawShape shape, shape_from_args(args));
    return state_draw(r, shape, UniformBody{0.0, 1.0}, [](RandomEngine& e) { return unit_value(e.next_u64()); });
}

Result<NdArray> rs_randn(const LockedEngine& r, VarArgs args) {
    BR_ASSIGN(RawShape shape, shape_from_args(args));
    return state_draw(r, shape, NormalBody{0.0, 1.0}, [](RandomEngine& e) { return standard_normal_sample(e); });
}

Result<NdArray> rs_random(const LockedEngine& r, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    return state_draw(r, shape, UniformBody{0.0, 1.0}, [](RandomEngine& e) { return unit_value(e.next_u64()); });
}

Result<NdArray> rs_normal(const LockedEngine& r, double loc, double scale, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_TRY(check_normal(scale));
    return state_draw(r, shape, NormalBody{loc, scale},
                      [&](RandomEngine& e) { return loc + scale * standard_normal_sample(e); });
}

Result<NdArray> rs_uniform(const LockedEngine& r, double low, double high, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    BR_ASSIGN(UniformParams p, uniform_params(low, high));
    return state_draw(r, shape, UniformBody{p.low, p.scale},
                      [&](RandomEngine& e) { return unit_value(e.next_u64()) * p.scale + p.low; });
}

Result<NdArray> rs_randint(const LockedEngine& r, int64_t low, std::optional<int64_t> high, PyObject* size) {
    BR_ASSIGN(RawShape shape, parse_size_argument(size));
    // randint(5) gives lo 0 and hi 5, while randint(2, 5) keeps lo 2 and hi 5.
    int64_t lo = high ? low : 0, hi = high ? *high : low;
    if (!(lo < hi)) return value_error("low > high (or equal if exclusive) in uniform distribution");
    // The width is taken in unsigned arithmetic so it cannot overflow: lo = INT64_MIN, hi =
    // INT64_MAX gives 2^64 - 1.
    const IntRange range(lo, (uint64_t)hi - (uint64_t)lo);
    // The count and the storage are checked before anything is drawn.
    BR_ASSIGN(Array a, allocate_result(shape));
    // Unlike state_draw, the lock stays held for the whole fill, which draws every element from
    // the object's engine directly.
    std::lock_guard<std::mutex> l(g_engine_mu);
    range.fill(r.engine, a.base(), a.size());
    return NdArray(std::move(a));
}

Status rs_seed(const LockedEngine& r, uint64_t val) {
    // The new engine is built before taking the lock, which is then held only for the assignment.
    RandomEngine e = RandomEngine::from_seed(val);
    std::lock_guard<std::mutex> l(g_engine_mu);
    r.engine = e;
    return {};
}

}  // namespace brontel::random
