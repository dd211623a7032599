// The process-wide worker pool and the parallel loop every pooled computation uses.
#pragma once

#include <cstdint>
#include <memory>

#include "core/errors/error.h"
#include "core/record/function_ref.h"

namespace brontel::pool {

class Pool;
using PoolHandle = std::shared_ptr<Pool>;

using ChunkFn = FunctionRef<void(int64_t, int64_t)>;

// The current pool, created on first use. Where its threads cannot be started (a shortage of
// memory) the pool without workers, `inline_pool()`, stands in and nothing is kept: the next call
// tries again, and the result is never an error. Cheap once the pool exists: a shared lock and one reference-count
// increment.
Result<PoolHandle> global_pool();

// Runs fn(begin, end) over the chunks of [0, n) (see chunk_size) on the current pool and waits for
// all of them. A caller that is a worker of that pool runs the chunks inline, in order; so does a
// thread outside the runtime's pools when there is a single chunk. Any other caller hands them to
// the pool and waits (a worker of another pool keeps serving its own pool meanwhile). `fn` must not throw and must not touch Python objects; the interpreter lock is
// neither taken nor released, except by the waiting caller for a moment to run pending signal
// handlers (core/stop/stop.h). When a handler raised, the chunks not yet started are left out
// and the error is ErrorValue::stopped(): what the chunks were to write is then not to be read.
// No heap allocation.
[[nodiscard]] Status parallel_for(int64_t n, int64_t grain, ChunkFn fn);

// The same on a pool the caller already holds.
[[nodiscard]] Status parallel_for(Pool& pool, int64_t n, int64_t grain, ChunkFn fn);

// The same on the runtime's default pool, sized by the available parallelism and not following
// set_num_threads (cumulative sums and random fills). Runs inline if that pool cannot be built.
[[nodiscard]] Status default_parallel_for(int64_t n, int64_t grain, ChunkFn fn);

// Chunk geometry. Chunk i covers [i * size, min(n, (i + 1) * size)); the size is at least `grain`
// and depends only on n and grain, never on the thread count, so a reduction that combines
// per-chunk partials in chunk order gives the same value on every pool. At most kMaxChunks chunks.
inline constexpr int64_t kMaxChunks = 1024;
inline int64_t chunk_size(int64_t n, int64_t grain) {
    if (grain < 1) grain = 1;
    int64_t even = n / kMaxChunks + (n % kMaxChunks != 0);
    return even > grain ? even : grain;
}
inline int64_t chunk_count(int64_t n, int64_t grain) {
    if (n <= 0) return 0;
    int64_t s = chunk_size(n, grain);
    return n / s + (n % s != 0);
}

// Worker threads of a pool.
uint64_t thread_count(const Pool& pool);

// The operating system's count of threads that can run in parallel (CPU affinity and cgroup
// quota); 1 when the query fails.
uint64_t available_parallelism();

}  // namespace brontel::pool
