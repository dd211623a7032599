// The process-wide worker pool and the parallel loop every pooled computation uses.
#pragma once

#include <cstdint>
#include <memory>

#include "core/error.h"
#include "core/function_ref.h"

namespace brontel::pool {

class Pool;
using PoolHandle = std::shared_ptr<Pool>;

// The current pool, created on first use. RuntimeError "thread pool could not be created: <reason>".
Result<PoolHandle> global_pool();

// Runs fn(begin, end) over disjoint chunks covering [0, n) on the current pool and waits for all
// of them. Chunks hold at least `grain` items (except the last). A caller that is a worker of the
// pool runs everything inline. `fn` must not throw and must not touch Python objects.
Status parallel_for(int64_t n, int64_t grain, FunctionRef<void(int64_t, int64_t)> fn);

// The same on the runtime's default pool, sized by the available parallelism and not following
// set_num_threads (cumulative sums and random fills).
void default_parallel_for(int64_t n, int64_t grain, FunctionRef<void(int64_t, int64_t)> fn);

// The operating system's count of threads that can run in parallel (affinity and cgroup quota).
uint64_t available_parallelism();

}  // namespace brontel::pool
