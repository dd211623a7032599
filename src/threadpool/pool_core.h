// The fork-join pool behind a PoolHandle (see pool.cpp for its design).
#pragma once

#include <cstdint>
#include <memory>

#include "threadpool/pool.h"

namespace brontel::pool {

struct PoolCore;

// Worker names: the process-wide pools' "kalvani-wk-<i>", or the process's own name for the
// runtime's default pool (so that it does not inherit the name of the thread that built it).
enum class Naming { workers, process };

class Pool {
public:
    explicit Pool(std::shared_ptr<PoolCore> core) : core_(std::move(core)) {}
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Starts `threads` workers and returns once all of them run. MemoryError (error.h's
    // thread_start_error) when a thread cannot be started; the workers started stop again.
    static Result<PoolHandle> build(uint64_t threads, Naming naming);

    uint64_t threads() const;
    // Built before a fork() of which this process is the child: its workers do not exist here.
    bool stale() const;
    // ErrorValue::stopped() when a signal stopped the call (core/stop/stop.h): chunks then
    // were left out.
    Status run(int64_t n, int64_t grain, ChunkFn fn);
    // Makes this pool's idle workers the ones that give kept storage back once it is due
    // (core/record/alloc.h), in place of another pool's (`replace`) or only when no pool does so yet.
    void watch_kept_storage(bool replace);

private:
    std::shared_ptr<PoolCore> core_;
};

// A pool without workers, whose jobs run on the calling thread, chunk after chunk: what the
// computations use while no pool can be made.
PoolHandle inline_pool();

// Child side of fork(): every pool built so far becomes stale.
void forget_pools_after_fork();

}  // namespace brontel::pool
