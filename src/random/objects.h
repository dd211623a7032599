// Generator and RandomState: objects that own an engine behind the engine lock.
#pragma once

#include <Python.h>

#include <optional>

#include "core/binding/binding.h"
#include "random/engine.h"

namespace brontel::random {

// The payload of both classes. The engine is read only under g_engine_mu (seeding.h); methods take a
// shared borrow of the object, so the engine is mutable.
struct LockedEngine {
    // The RandomState bodies advance or replace this engine only while holding g_engine_mu, even
    // though they receive it through a const reference.
    mutable RandomEngine engine;
};

Result<LockedEngine> make_locked_engine(std::optional<uint64_t> seed);

// Generator
Result<NdArray> gen_random(const LockedEngine& g, PyObject* size);
Result<NdArray> gen_standard_normal(const LockedEngine& g, PyObject* size);
Result<NdArray> gen_integers(const LockedEngine& g, int64_t low, std::optional<int64_t> high, PyObject* size,
                             bool endpoint);
Result<PyObject*> gen_choice(const LockedEngine& g, PyObject* a, std::optional<uint64_t> size, bool replace);
Result<None_t> gen_shuffle(const LockedEngine& g, PyObject* a);
Result<NdArray> gen_permutation(const LockedEngine& g, PyObject* a);
Result<NdArray> gen_uniform(const LockedEngine& g, double low, double high, PyObject* size);
Result<NdArray> gen_normal(const LockedEngine& g, double loc, double scale, PyObject* size);
Result<NdArray> gen_beta(const LockedEngine& g, double a, double b, PyObject* size);
Result<NdArray> gen_gamma(const LockedEngine& g, double shape_param, double scale, PyObject* size);
Result<NdArray> gen_exponential(const LockedEngine& g, double scale, PyObject* size);
Result<NdArray> gen_binomial(const LockedEngine& g, uint64_t n, double p, PyObject* size);
Result<NdArray> gen_poisson(const LockedEngine& g, double lam, PyObject* size);
Result<NdArray> gen_weibull(const LockedEngine& g, double a, double scale, PyObject* size);
Result<NdArray> gen_logistic(const LockedEngine& g, double loc, double scale, PyObject* size);
Result<NdArray> gen_cauchy(const LockedEngine& g, double loc, double scale, PyObject* size);
Result<NdArray> gen_laplace(const LockedEngine& g, double loc, double scale, PyObject* size);

// RandomState
Result<NdArray> rs_rand(const LockedEngine& r, VarArgs args);
// rs_rand and rs_randn read the shape from their positional arguments; an empty shape yields a 0-d
// array drawn straight from the engine, and any other shape costs the engine one value that seeds
// a parallel fill.
Result<NdArray> rs_randn(const LockedEngine& r, VarArgs args);
// With high absent, low becomes the upper bound and 0 the lower: high empty and low 5 uses lo 0
// and width 5. Equal or reversed bounds return a value_error.
Result<NdArray> rs_randint(const LockedEngine& r, int64_t low, std::optional<int64_t> high, PyObject* size);
Result<NdArray> rs_random(const LockedEngine& r, PyObject* size);
Result<NdArray> rs_normal(const LockedEngine& r, double loc, double scale, PyObject* size);
Result<NdArray> rs_uniform(const LockedEngine& r, double low, double high, PyObject* size);
// Replaces the object's engine with one built from val, so later draws from this object follow the
// stream that val starts.
Status rs_seed(const LockedEngine& r, uint64_t val);

}  // namespace brontel::random
