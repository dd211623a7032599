// The stable sort by nan_last_key of lanes of up to kInsertionMax values, several lanes at once:
// each element's place is the number of elements of its lane that go before it (smaller keys,
// and equal keys further left). No branch depends on the data, and the counts of neighbouring
// lanes run in vector lanes, where an insertion sort of such short lanes mostly waits on
// mispredicted branches.
#pragma once

#include <cstdint>

#include "sorting/radix.h"

namespace brontel::sorting {

// Lanes sorted together; element j of lane b sits at j * kShortWidth + b.
inline constexpr int64_t kShortWidth = 8;
inline constexpr int64_t kShortMax = int64_t(kInsertionMax);

// places(v, len, place): for len <= kShortMax elements of kShortWidth interleaved lanes v, the
// place in its sorted lane of each element, at the element's index in `place`.
using ShortLanePlaces = void (*)(const double* v, int64_t len, int64_t* place);
// The loop at the level in force, picked once per call for every block of lanes.
ShortLanePlaces short_lane_places_at_level();

}  // namespace brontel::sorting
