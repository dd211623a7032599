#include "threadpool/thresholds.h"

#include <atomic>
#include <limits>

namespace brontel::pool {
namespace {

// Relaxed: each call reads its own field once and needs no ordering with other data.
std::atomic<uint64_t> g_thresholds[3] = {262144, 49152, 32768};

int64_t saturate(uint64_t v) {
    constexpr uint64_t max = (uint64_t)std::numeric_limits<int64_t>::max();
    return v > max ? (int64_t)max : (int64_t)v;
}

}  // namespace

uint64_t stored_threshold(Cost c) { return g_thresholds[(int)c].load(std::memory_order_relaxed); }
void store_threshold(Cost c, uint64_t v) { g_thresholds[(int)c].store(v, std::memory_order_relaxed); }
int64_t threshold(Cost c) { return saturate(stored_threshold(c)); }

Thresholds thresholds() {
    return {threshold(Cost::cheap), threshold(Cost::medium), threshold(Cost::expensive)};
}

}  // namespace brontel::pool
