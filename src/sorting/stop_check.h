// What a long sort asks between its pieces: stop(ctx) true ends it early, its values left in some
// order. Plain data, so that the vectorised kernels, compiled once per instruction set, can call it.
#pragma once

#include <cstddef>

namespace brontel::sorting {

struct StopCheck {
    bool (*stop)(void* ctx);
    void* ctx;
};

// Ranges of at least this many elements ask before they are split: some tens of milliseconds of
// work lie between two questions, and a question costs next to nothing beside a split.
inline constexpr size_t kStopCheckMin = size_t{1} << 20;

}  // namespace brontel::sorting
