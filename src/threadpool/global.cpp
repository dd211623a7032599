// The process-wide pool slot, the runtime's default pool, and the fork handlers of the module.
#include "threadpool/global.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>

#include "core/record/fork_locks.h"
#include "threadpool/pool_core.h"

namespace brontel::pool {
namespace {

// Never destroyed: worker threads and daemon Python threads may still use them at exit.
struct GlobalSlot {
    std::shared_mutex lock;
    PoolHandle pool;
};
struct DefaultSlot {
    std::mutex lock;
    PoolHandle pool;
};
GlobalSlot& g_slot = *new GlobalSlot;
DefaultSlot& g_default = *new DefaultSlot;
const ForkLock g_slot_fork(g_slot.lock);
const ForkLock g_default_fork(g_default.lock);
// Written under g_slot.lock together with the handle; read without it.
std::atomic<uint64_t> g_count{0};

bool usable(const PoolHandle& p) { return p && !p->stale(); }

// fork(): every lock of the module is taken, so that the child gets them in a known state, and
// made anew in the child (core/record/fork_locks.h). Every pool becomes stale in the child, which keeps
// the configured thread count and builds its pool on next use.
void after_fork_child() {
    fork_locks_child();
    forget_pools_after_fork();
}
const int g_atfork = pthread_atfork(fork_locks_prepare, fork_locks_parent, after_fork_child);

}  // namespace

uint64_t current_thread_count() { return g_count.load(); }

Result<PoolHandle> global_pool() {
    {
        std::shared_lock<std::shared_mutex> r(g_slot.lock);
        if (usable(g_slot.pool)) return g_slot.pool;
    }
    std::unique_lock<std::shared_mutex> w(g_slot.lock);
    if (usable(g_slot.pool)) return g_slot.pool;
    // First use, or a stale pool inherited through fork() (rebuilt with its count).
    uint64_t n = g_slot.pool ? g_count.load() : default_thread_count();
    auto built = Pool::build(n, Naming::workers);
    if (!built) return inline_pool();  // no thread to spare: the work runs on the calling thread
    PoolHandle p = std::move(built).value();
    g_count.store(n);
    PoolHandle old = std::exchange(g_slot.pool, p);
    p->watch_kept_storage(true);
    return p;
}

Result<PoolHandle> install_global_pool(uint64_t n) {
    n = std::min(std::max<uint64_t>(n, 1), available_parallelism());
    BR_ASSIGN(PoolHandle p, Pool::build(n, Naming::workers));
    PoolHandle old;
    {
        std::unique_lock<std::shared_mutex> w(g_slot.lock);
        old = std::exchange(g_slot.pool, p);
        g_count.store(n);
    }
    p->watch_kept_storage(true);
    return p;  // `old` is dropped here: the replaced pool stops once no computation holds it
}

PoolRecord current_pool_record() {
    std::shared_lock<std::shared_mutex> r(g_slot.lock);
    return {g_slot.pool, g_count.load()};
}

void restore_pool_record(PoolRecord record) {
    PoolHandle restored = record.pool;
    {
        std::unique_lock<std::shared_mutex> w(g_slot.lock);
        std::swap(g_slot.pool, record.pool);
        g_count.store(record.threads);
    }
    if (usable(restored)) restored->watch_kept_storage(true);
}

Status parallel_for(int64_t n, int64_t grain, ChunkFn fn) {
    if (n <= 0) return {};
    BR_ASSIGN(PoolHandle h, global_pool());
    return h->run(n, grain, fn);
}

Status parallel_for(Pool& pool, int64_t n, int64_t grain, ChunkFn fn) { return pool.run(n, grain, fn); }

Status default_parallel_for(int64_t n, int64_t grain, ChunkFn fn) {
    if (n <= 0) return {};
    PoolHandle h;
    {
        std::lock_guard<std::mutex> g(g_default.lock);
        if (!usable(g_default.pool)) {
            auto r = Pool::build(available_parallelism(), Naming::process);
            if (r) {
                g_default.pool = std::move(r).value();
                g_default.pool->watch_kept_storage(false);
            }
        }
        h = g_default.pool;
    }
    // No default pool could be built: the pool without workers runs the same chunks, in order,
    // on the calling thread.
    return (usable(h) ? h : inline_pool())->run(n, grain, fn);
}

}  // namespace brontel::pool
