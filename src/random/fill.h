// Chunk-parallel fills: the row-major elements in chunks of 65,536, chunk i drawn from the engine
// seeded by chunk_seed(base, i), so the values depend only on the base, the parameters and the
// count, never on the threads.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/binding/binding.h"
#include "random/args.h"
#include "random/engine.h"
#include "random/samplers.h"
#include "threadpool/pool.h"

namespace brontel::random {

inline constexpr int64_t kChunk = 65536;

inline uint64_t chunk_seed(uint64_t base, uint64_t i) {
    uint64_t t = (i * 0x9e3779b97f4a7c15ull) ^ base;
    t += 0x9e3779b97f4a7c15ull;
    t ^= t >> 30;
    t *= 0xbf58476d1ce4e5b9ull;
    t ^= t >> 27;
    t *= 0x94d049bb133111ebull;
    t ^= t >> 31;
    return t;
}

// Body: void(RandomEngine&, double* out, int64_t n), computing n elements in order. Runs without
// the interpreter lock; a one-chunk fill stays on the calling thread.
template <class Body>
Status fill_chunks(double* out, int64_t n, uint64_t base, const Body& body) {
    const int64_t chunks = n / kChunk + (n % kChunk != 0);
    auto run = [&](int64_t lo, int64_t hi) {
        for (int64_t i = lo; i < hi; ++i) {
            RandomEngine e = RandomEngine::from_seed(chunk_seed(base, (uint64_t)i));
            const int64_t begin = i * kChunk;
            const int64_t len = n - begin < kChunk ? n - begin : kChunk;
            body(e, out + begin, len);
        }
    };
    if (chunks > 1) return pool::default_parallel_for(chunks, 1, run);
    run(0, chunks);
    return {};
}

// The whole fill of a result made before the base draw (allocate_result): the chunks with the
// interpreter lock released. A signal may stop it (the generator's state has given the base).
template <class Body>
Result<NdArray> fill_parallel(Array a, uint64_t base, const Body& body) {
    double* out = a.base();
    const int64_t n = a.size();
    BR_TRY(without_gil([&] { return fill_chunks(out, n, base, body); }));
    return NdArray(std::move(a));
}

// ---- element rules ----

struct UniformBody {
    double low, scale;
    // One value per draw, read run by run from the engine's buffer so the conversion vectorises.
    void operator()(RandomEngine& e, double* out, int64_t n) const {
        for (int64_t k = 0; k < n;) {
            const RandomEngine::Run r = e.run();
            if (r.count == 0) {
                out[k++] = low + scale * unit_value(e.next_u64());
                continue;
            }
            const int64_t m = r.count < n - k ? r.count : n - k;
            double* o = out + k;
            for (int64_t j = 0; j < m; ++j) o[j] = low + scale * unit_value(pair_value(r.words, j));
            e.advance(m);
            k += m;
        }
    }
};
struct NormalBody {
    double loc, scale;
    void operator()(RandomEngine& e, double* out, int64_t n) const {
        for (int64_t k = 0; k < n; ++k) out[k] = standard_normal_sample(e) * scale + loc;
    }
};
struct ExponentialBody {
    double inv_rate;
    void operator()(RandomEngine& e, double* out, int64_t n) const {
        for (int64_t k = 0; k < n; ++k) out[k] = inv_rate * standard_exponential_sample(e);
    }
};
struct GammaBody {
    GammaSampler g;
    void operator()(RandomEngine& e, double* out, int64_t n) const {
        for (int64_t k = 0; k < n; ++k) out[k] = g.sample(e);
    }
};
struct BetaBody {
    BetaSampler s;
    void operator()(RandomEngine& e, double* out, int64_t n) const {
        for (int64_t k = 0; k < n; ++k) out[k] = s.sample(e);
    }
};
struct CauchyBody {
    double loc, scale;
    void operator()(RandomEngine& e, double* out, int64_t n) const {
        for (int64_t k = 0; k < n; ++k) out[k] = loc + scale * std::tan(unit53_value(e.next_u64()) * 3.141592653589793);
    }
};
struct WeibullBody {
    double lambda, inv_k;
    void operator()(RandomEngine& e, double* out, int64_t n) const {
        for (int64_t k = 0; k < n; ++k)
            out[k] = lambda * std::pow(-std::log(upper_closed_unit_value(e.next_u64())), inv_k);
    }
};

// A 0-d array holding one value.
inline Result<NdArray> scalar_array(double v) {
    BR_ASSIGN(Array a, Array::scalar(v));
    return NdArray(std::move(a));
}

}  // namespace brontel::random
