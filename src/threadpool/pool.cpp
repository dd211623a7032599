// Serial stand-in for the worker pool until the pool is built.
#include "threadpool/pool.h"

#include <atomic>
#include <thread>

#include "threadpool/thresholds.h"

namespace brontel::pool {

class Pool {};

Result<PoolHandle> global_pool() { return std::make_shared<Pool>(); }

Status parallel_for(int64_t n, int64_t grain, FunctionRef<void(int64_t, int64_t)> fn) {
    if (n > 0) fn(0, n);
    return {};
}

void default_parallel_for(int64_t n, int64_t grain, FunctionRef<void(int64_t, int64_t)> fn) {
    if (n > 0) fn(0, n);
}

uint64_t available_parallelism() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

Thresholds thresholds() { return {262144, 49152, 32768}; }

}  // namespace brontel::pool
