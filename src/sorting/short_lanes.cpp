/*
 * Gives each element of up to kShortMax rows of kShortWidth interleaved lanes its place in its
 * stably sorted lane, by counting the lane's elements that go before it;
 * short_lane_places_at_level returns this loop as picked for the vector level.
 */
#include "sorting/short_lanes.h"

#include "core/numerics/vector_level.h"
#include "sorting/order.h"

namespace brontel::sorting {

[[gnu::always_inline]] inline void short_lane_places_body(const double* v, int64_t len, int64_t* place) {
    constexpr int64_t W = kShortWidth;
    // nan_last_key as signed integers: the unsigned order with the sign bit flipped.
    int64_t key[kShortMax * W];
    for (int64_t i = 0; i < len * W; ++i) key[i] = int64_t(nan_last_key(v[i]) ^ kSignBit);
    for (int64_t i = 0; i < len; ++i) {
        const int64_t* ki = key + i * W;
        int64_t p[W] = {};
        // Earlier elements count when equal, later ones only when smaller, so equal keys keep
        // their input order: keys 5, 5 get places 0 and 1.
        for (int64_t j = 0; j < i; ++j)
            for (int64_t b = 0; b < W; ++b) p[b] += key[j * W + b] <= ki[b];
        for (int64_t j = i + 1; j < len; ++j)
            for (int64_t b = 0; b < W; ++b) p[b] += key[j * W + b] < ki[b];
        for (int64_t b = 0; b < W; ++b) place[i * W + b] = p[b];
    }
}
ShortLanePlaces short_lane_places_at_level() { return pick_body<&short_lane_places_body>(); }

}  // namespace brontel::sorting
