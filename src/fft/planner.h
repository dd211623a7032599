// Per-thread plan caches. Every thread has a forward and an inverse planner, made on its first
// transform of that direction and released when the thread ends; nothing is shared between
// threads, so no lock is taken. Each planner keeps its plans least recently used first out, at
// most kMaxPlans of them and about kMaxBytes of tables: a handle given out keeps its plan alive
// after eviction, and a plan built again gives the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fft/plan.h"

namespace brontel::fft {

class Planner {
public:
    static constexpr size_t kMaxPlans = 32;
    static constexpr size_t kMaxBytes = size_t{256} << 20;

    explicit Planner(Direction d) : dir_(d) {}

    // Throw std::bad_alloc when a plan cannot be built. A plan whose build a signal stopped
    // (core/stop/stop.h) is not kept, and is for no transform.
    std::shared_ptr<const Plan> plan(size_t n);
    std::shared_ptr<const RealPlan> real_plan(size_t n);  // n even

    size_t table_bytes() const { return bytes_; }

private:
    struct Entry {
        size_t n;
        bool real;
        std::shared_ptr<const Plan> plan;
        std::shared_ptr<const RealPlan> real_plan;
        size_t bytes;
        uint64_t used;
    };
    Entry* find(size_t n, bool real);
    void insert(Entry e);

    Direction dir_;
    std::vector<Entry> entries_;
    size_t bytes_ = 0;
    uint64_t clock_ = 0;
};

// The calling thread's planners.
Planner& forward_planner();
Planner& inverse_planner();

}  // namespace brontel::fft
