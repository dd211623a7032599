// The storage allocator: small blocks from malloc, mid-size ones from core/record/mid_blocks.cpp, and the
// cache of large blocks; the release of kept blocks that stay unused (alloc.h).
#include "core/record/alloc.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "core/record/fork_locks.h"
#include "core/record/mid_blocks.h"

namespace brontel {
namespace {

constexpr size_t kSmallAlign = 64;
constexpr size_t kHuge = size_t(2) << 20;       // 2 MiB
constexpr size_t kLargeBytes = kHuge;           // blocks from this size on are "large"
static_assert(mid_blocks::kEndBytes == kLargeBytes);
constexpr size_t kCacheSlots = 64;

// Sentinel for zero-element storage: never dereferenced, never freed.
alignas(64) double g_empty[8];

struct Block {
    void* p = nullptr;
    size_t bytes = 0;   // mapped length, a multiple of 2 MiB
    uint64_t seq = 0;   // order of caching: the lowest is the oldest
    uint64_t when = 0;  // time of caching, steady clock nanoseconds
};

struct LargeCache {
    std::mutex mu;
    Block slots[kCacheSlots];
    size_t total = 0;
    uint64_t clock = 0;
};
// Constant-initialised and trivially destructible: usable from the first allocation to the last
// free at exit, and no initialisation guard that a fork could leave held.
static_assert(std::is_trivially_destructible_v<LargeCache>);
constinit LargeCache g_cache;
const ForkLock g_cache_fork(g_cache.mu);
LargeCache& cache() { return g_cache; }

size_t round_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

void* map_large(size_t bytes) {
    // Map one extra huge page so the block can start on a 2 MiB boundary; trim the rest.
    size_t span = bytes + kHuge;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uintptr_t start = (uintptr_t)raw;
    uintptr_t aligned = (start + kHuge - 1) & ~(uintptr_t)(kHuge - 1);
    size_t head = aligned - start;
    size_t tail = span - head - bytes;
    if (head) munmap(raw, head);
    if (tail) munmap((void*)(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
    madvise((void*)aligned, bytes, MADV_HUGEPAGE);
#endif
    return (void*)aligned;
}

using mid_blocks::now_ns;
using mid_blocks::poison_kept;
using mid_blocks::unpoison_kept;

// Large blocks handed out and not yet freed, and the most of them at once over the last second or
// so (relaxed: a heuristic that sizes the cache; a lost update only keeps less). The cache keeps up
// to that peak, at least kStorageCacheBytes: a program whose working set is larger (several threads
// each computing on its own blocks) reuses its memory instead of faulting fresh pages in at every
// call, and the memory mapped for it never exceeds what its live arrays took at once a moment ago.
constinit std::atomic<size_t> g_large_live{0};
// The peak of the current window of kIdleNs and of the one before it, so that the bound never
// drops below a working set that recurs within a window just because a window began.
constinit std::atomic<size_t> g_large_peak{0};
constinit std::atomic<size_t> g_large_peak_before{0};
constinit std::atomic<uint64_t> g_large_peak_since{0};

void note_live(size_t live) {
    const uint64_t now = now_ns();
    if (now - g_large_peak_since.load(std::memory_order_relaxed) > kIdleNs) {
        g_large_peak_since.store(now, std::memory_order_relaxed);
        g_large_peak_before.store(g_large_peak.load(std::memory_order_relaxed), std::memory_order_relaxed);
        g_large_peak.store(live, std::memory_order_relaxed);
    } else if (live > g_large_peak.load(std::memory_order_relaxed)) {
        g_large_peak.store(live, std::memory_order_relaxed);
    }
}

size_t cache_bound() {
    return std::max({kStorageCacheBytes, g_large_peak.load(std::memory_order_relaxed),
                     g_large_peak_before.load(std::memory_order_relaxed)});
}

// When the oldest cached large block has been idle for a second (UINT64_MAX: none cached); read
// without the lock by the small-block path.
constinit std::atomic<uint64_t> g_large_due{UINT64_MAX};

// Blocks taken out of the cache, unmapped when this goes out of scope: declared before the lock
// guard, so after the cache's lock is released.
struct ToUnmap {
    Block blocks[kCacheSlots];
    size_t n = 0;
    ~ToUnmap() {
        for (size_t i = 0; i < n; ++i) {
            unpoison_kept(blocks[i].p, blocks[i].bytes);
            munmap(blocks[i].p, blocks[i].bytes);
        }
    }
};

void release(LargeCache& c, Block& s, ToUnmap& out) {
    out.blocks[out.n++] = s;
    c.total -= s.bytes;
    s = Block{};
}

Block* oldest(LargeCache& c) {
    Block* o = nullptr;
    for (auto& s : c.slots)
        if (s.p && (!o || s.seq < o->seq)) o = &s;
    return o;
}

// Freed memory that nobody asks for again goes back to the system: blocks idle for a while are
// released whenever the cache is used.
void release_idle(LargeCache& c, uint64_t now, ToUnmap& out) {
    uint64_t next = UINT64_MAX;
    for (auto& s : c.slots) {
        if (s.p && s.when + kIdleNs <= now) release(c, s, out);
        if (s.p) next = std::min(next, s.when + kIdleNs);
    }
    g_large_due.store(next, std::memory_order_relaxed);
}

// A block of exactly `bytes`, or nullptr. A miss means the program now needs memory the cache
// cannot serve, so cached blocks totalling at least `bytes` (the oldest first) go back before a
// fresh block is mapped: memory mapped by the allocator then never exceeds the most its live
// arrays ever needed, as with an allocator that keeps nothing.
void* take_cached(size_t bytes) {
    auto& c = cache();
    ToUnmap out;
    std::lock_guard<std::mutex> g(c.mu);
    if (c.total == 0) return nullptr;
    for (auto& s : c.slots) {
        if (s.p && s.bytes == bytes) {
            void* p = s.p;
            c.total -= s.bytes;
            s = Block{};
            unpoison_kept(p, bytes);
            return p;
        }
    }
    release_idle(c, now_ns(), out);
    for (size_t freed = 0; freed < bytes && c.total > 0;) {
        Block* o = oldest(c);
        freed += o->bytes;
        release(c, *o, out);
    }
    return nullptr;
}

// The oldest blocks make room for a new one: a cache left holding sizes no longer asked for would
// make every large allocation of another size map fresh pages and fault them in again. `now_due`:
// set when a kept block now has a time to go back where none had before.
bool give_cached(void* p, size_t bytes, bool& now_due) {
    if (bytes > kStorageCacheBytes) return false;
    const size_t bound = cache_bound();
    poison_kept(p, bytes);  // before the lock: once kept, another thread may take it
    auto& c = cache();
    ToUnmap out;
    std::lock_guard<std::mutex> g(c.mu);
    uint64_t now = now_ns();
    release_idle(c, now, out);
    for (;;) {
        Block* free_slot = nullptr;
        for (auto& s : c.slots)
            if (!s.p) {
                free_slot = &s;
                break;
            }
        if (free_slot && c.total + bytes <= bound) {
            *free_slot = Block{p, bytes, ++c.clock, now};
            c.total += bytes;
            // Set here only when no block was due: every other kept block is older, so due earlier.
            now_due = g_large_due.load(std::memory_order_relaxed) > now + kIdleNs;
            if (now_due) g_large_due.store(now + kIdleNs, std::memory_order_relaxed);
            return true;
        }
        release(c, *oldest(c), out);  // the cache is not empty here: it is full or too large
    }
}

// Kept blocks go back once idle even when no block of their sizes is asked for or freed again: one
// small allocation in 64 reads the clock, and the lock is taken only when some block is due. The
// count is a heuristic, so racing threads may lose increments.
constinit std::atomic<uint32_t> g_small_count{0};

uint64_t kept_due() {
    return std::min(mid_blocks::g_release_due.load(std::memory_order_relaxed),
                    g_large_due.load(std::memory_order_relaxed));
}

void release_idle_blocks() {
    const uint64_t now = now_ns();
    if (now >= mid_blocks::g_release_due.load(std::memory_order_relaxed)) mid_blocks::release_idle();
    if (now >= g_large_due.load(std::memory_order_relaxed)) {
        auto& c = cache();
        ToUnmap out;
        std::lock_guard<std::mutex> g(c.mu);
        release_idle(c, now_ns(), out);
    }
}

// Every allocation and free of a kept size gives back what is due in either cache.
void release_if_due() {
    if (now_ns() >= kept_due()) release_idle_blocks();
}

// The allocator's side of the hooks (alloc.h). The pool stands above the record (it includes
// alloc.h) yet reads these two through the hooks rather than calling them, so that the pool's native
// checks link it without the allocator; the one call that runs the other way, up from the record
// into the pool, is `wake` (set by threadpool/pool.cpp), which this file never names otherwise.
const bool g_hooks_set = [] {
    g_kept_storage.due.store(kept_due);
    g_kept_storage.release.store(release_idle_blocks);
    return true;
}();

// Tells whoever keeps the time (an idle worker of the pool) that a kept block is now due at some time.
void wake_keeper() {
    if (auto wake = g_kept_storage.wake.load(std::memory_order_acquire)) wake();
}

inline void count_small_allocation() {
    const uint32_t t = g_small_count.load(std::memory_order_relaxed) + 1;
    g_small_count.store(t, std::memory_order_relaxed);
    if (t % 64 == 0 && (mid_blocks::g_release_due.load(std::memory_order_relaxed) != UINT64_MAX ||
                        g_large_due.load(std::memory_order_relaxed) != UINT64_MAX))
        release_idle_blocks();
}

}  // namespace

double* storage_alloc(size_t n, bool zeroed) {
    if (n == 0) return g_empty;
    if (n > (SIZE_MAX / 2) / sizeof(double)) return nullptr;
    size_t bytes = n * sizeof(double);
    if (bytes >= kLargeBytes) {
        size_t mapped = round_up(bytes, kHuge);
        release_if_due();
        if (void* p = take_cached(mapped)) {
            note_live(g_large_live.fetch_add(mapped, std::memory_order_relaxed) + mapped);
            // A zeroed block is not written: its pages go back to the system and read as zeros,
            // each one cleared by the system on first touch, as fresh pages are.
            if (zeroed && madvise(p, mapped, MADV_DONTNEED) != 0) std::memset(p, 0, bytes);
            return static_cast<double*>(p);
        }
        // Fresh anonymous pages read as zero. When no mapping can be made, the cached blocks go
        // back and the mapping is tried once more.
        void* p = map_large(mapped);
        if (!p) {
            storage_trim();
            p = map_large(mapped);
        }
        if (p) note_live(g_large_live.fetch_add(mapped, std::memory_order_relaxed) + mapped);
        return static_cast<double*>(p);
    }
    if (bytes >= mid_blocks::kMinBytes) {
        release_if_due();
        return static_cast<double*>(mid_blocks::take(bytes, zeroed));
    }
    count_small_allocation();
    // Small blocks: malloc's fast bins plus manual 64-byte alignment. aligned_alloc costs more
    // than the arithmetic on a few elements. The raw pointer is kept just below the block; malloc
    // returns 16-byte aligned memory, so the gap is 16 to 64 bytes.
    auto* raw = static_cast<char*>(std::malloc(bytes + kSmallAlign));
    if (!raw) return nullptr;
    auto* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kSmallAlign) & ~uintptr_t(kSmallAlign - 1));
    reinterpret_cast<char**>(p)[-1] = raw;
    if (zeroed) std::memset(p, 0, bytes);
    return reinterpret_cast<double*>(p);
}

void storage_free(double* p, size_t n) {
    if (!p || p == g_empty) return;
    size_t bytes = n * sizeof(double);
    if (bytes >= kLargeBytes) {
        size_t mapped = round_up(bytes, kHuge);
        g_large_live.fetch_sub(mapped, std::memory_order_relaxed);
        bool now_due = false;
        if (!give_cached(p, mapped, now_due)) munmap(p, mapped);
        if (now_due) wake_keeper();
        release_if_due();
        return;
    }
    if (bytes >= mid_blocks::kMinBytes) {
        if (mid_blocks::give(p, bytes)) wake_keeper();
        release_if_due();
        return;
    }
    std::free(reinterpret_cast<char**>(p)[-1]);
}

std::mutex& storage_cache_mutex() { return g_cache.mu; }

void storage_trim() {
    {
        auto& c = cache();
        ToUnmap out;
        std::lock_guard<std::mutex> g(c.mu);
        for (auto& s : c.slots)
            if (s.p) release(c, s, out);
        g_large_due.store(UINT64_MAX, std::memory_order_relaxed);
    }
    mid_blocks::trim();
}

}  // namespace brontel
