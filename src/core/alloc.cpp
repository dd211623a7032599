#include "core/alloc.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "core/fork_locks.h"

namespace brontel {
namespace {

constexpr size_t kSmallAlign = 64;
constexpr size_t kHuge = size_t(2) << 20;       // 2 MiB
constexpr size_t kLargeBytes = kHuge;           // blocks from this size on are "large"
constexpr size_t kCacheSlots = 8;
constexpr size_t kCacheBytes = size_t(1) << 30;  // at most 1 GiB kept for reuse

// Sentinel for zero-element storage: never dereferenced, never freed.
alignas(64) double g_empty[8];

struct Block {
    void* p = nullptr;
    size_t bytes = 0;  // mapped length, a multiple of 2 MiB
    uint64_t age = 0;  // when it was cached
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

void* take_cached(size_t bytes) {
    auto& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    for (auto& s : c.slots) {
        if (s.p && s.bytes == bytes) {
            void* p = s.p;
            s.p = nullptr;
            c.total -= s.bytes;
            return p;
        }
    }
    return nullptr;
}

// The oldest blocks make room for a new one: a cache left holding sizes no longer asked for would
// make every large allocation of another size map fresh pages and fault them in again.
bool give_cached(void* p, size_t bytes) {
    if (bytes > kCacheBytes) return false;
    Block evicted[kCacheSlots];
    size_t n_evicted = 0;
    auto& c = cache();
    {
        std::lock_guard<std::mutex> g(c.mu);
        for (;;) {
            Block* free_slot = nullptr;
            Block* oldest = nullptr;
            for (auto& s : c.slots) {
                if (!s.p) {
                    if (!free_slot) free_slot = &s;
                } else if (!oldest || s.age < oldest->age) {
                    oldest = &s;
                }
            }
            if (free_slot && c.total + bytes <= kCacheBytes) {
                *free_slot = Block{p, bytes, ++c.clock};
                c.total += bytes;
                break;
            }
            evicted[n_evicted++] = *oldest;  // the cache is not empty here: it is full or too large
            c.total -= oldest->bytes;
            *oldest = Block{};
        }
    }
    for (size_t i = 0; i < n_evicted; ++i) munmap(evicted[i].p, evicted[i].bytes);
    return true;
}

}  // namespace

double* storage_alloc(size_t n, bool zeroed) {
    if (n == 0) return g_empty;
    if (n > (SIZE_MAX / 2) / sizeof(double)) return nullptr;
    size_t bytes = n * sizeof(double);
    if (bytes >= kLargeBytes) {
        size_t mapped = round_up(bytes, kHuge);
        if (void* p = take_cached(mapped)) {
            if (zeroed) std::memset(p, 0, bytes);
            return static_cast<double*>(p);
        }
        return static_cast<double*>(map_large(mapped));  // fresh anonymous pages read as zero
    }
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
        if (!give_cached(p, mapped)) munmap(p, mapped);
        return;
    }
    std::free(reinterpret_cast<char**>(p)[-1]);
}

std::mutex& storage_cache_mutex() { return g_cache.mu; }

void storage_trim() {
    auto& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    for (auto& s : c.slots) {
        if (s.p) munmap(s.p, s.bytes);
        s = Block{};
    }
    c.total = 0;
}

}  // namespace brontel
