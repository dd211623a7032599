// The store of mid-size blocks (64 KiB to 2 MiB): size classes of kept blocks, their bound and
// their release when idle (see mid_blocks.h).
#include "core/record/mid_blocks.h"

#include <sys/mman.h>
#include <time.h>

#include <cstring>
#include <mutex>
#include <type_traits>

#include "core/record/alloc.h"

namespace brontel::mid_blocks {

constinit std::atomic<uint64_t> g_release_due{UINT64_MAX};

namespace {

constexpr int kLog2Min = 16;
static_assert(kMinBytes == size_t(1) << kLog2Min && kEndBytes == kMinBytes << 5);
constexpr size_t kSteps = 8;                   // size classes per doubling: at most 1/8 unused
constexpr size_t kClasses = 5 * kSteps + 1;    // 64 KiB ... 2 MiB
constexpr size_t kPerClass = 32;
constexpr size_t kBatch = 48;                  // blocks unmapped per hold of the lock, at most

struct Entry {
    void* p;
    uint64_t seq;   // order of keeping: the lowest is the oldest
    uint64_t when;  // time of keeping
};

struct SizeClass {
    Entry e[kPerClass];  // e[0] the oldest, e[n - 1] the most recently freed
    size_t n;
};

struct Cache {
    SizeClass cls[kClasses];
    size_t total;
    uint64_t clock;
};
// Constant-initialised and trivially destructible, like the large-block cache: usable up to the
// last free at exit.
static_assert(std::is_trivially_destructible_v<Cache>);
constinit Cache g_mid{};

size_t class_of(size_t bytes) {
    const int top = 63 - __builtin_clzll(bytes);  // kLog2Min <= top < kLog2Min + 5
    const size_t step = size_t(1) << (top - 3);
    const size_t units = (bytes + step - 1) / step;  // 8 to 16; 16 is the next doubling's first class
    return (size_t)(top - kLog2Min) * kSteps + units - kSteps;
}

size_t class_bytes(size_t k) { return (k % kSteps + kSteps) << (kLog2Min + k / kSteps - 3); }

// Blocks taken out under the lock and unmapped after it: declared before the lock guard.
struct ToUnmap {
    void* p[kBatch + 1];
    size_t bytes[kBatch + 1];
    size_t n = 0;
    bool room() const { return n < kBatch; }  // one place stays for the block being freed
    void add(void* q, size_t b) {
        p[n] = q;
        bytes[n++] = b;
    }
    ~ToUnmap() {
        for (size_t i = 0; i < n; ++i) {
            unpoison_kept(p[i], bytes[i]);
            munmap(p[i], bytes[i]);
        }
    }
};

void drop_oldest(Cache& c, size_t k, ToUnmap& out) {
    SizeClass& s = c.cls[k];
    out.add(s.e[0].p, class_bytes(k));
    std::memmove(&s.e[0], &s.e[1], (s.n - 1) * sizeof(Entry));
    --s.n;
    c.total -= class_bytes(k);
}

// Releases blocks unused for a second (as many as `out` takes) and sets the time the next one is
// due. True when some idle block is left for another round.
bool release_idle_locked(Cache& c, uint64_t now, ToUnmap& out) {
    uint64_t next = UINT64_MAX;
    for (size_t k = 0; k < kClasses; ++k) {
        SizeClass& s = c.cls[k];
        while (s.n && s.e[0].when + kIdleNs <= now && out.room()) drop_oldest(c, k, out);
        if (s.n) next = std::min(next, s.e[0].when + kIdleNs);
    }
    g_release_due.store(next, std::memory_order_relaxed);
    return next <= now;
}

void release_due(Cache& c, uint64_t now, ToUnmap& out) {
    if (now >= g_release_due.load(std::memory_order_relaxed)) release_idle_locked(c, now, out);
}

void* map_block(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

uint64_t now_ns() {
    // The coarse clock is read from memory without a system call; its few milliseconds of
    // resolution are plenty for a one-second rule.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return (uint64_t)t.tv_sec * 1'000'000'000u + (uint64_t)t.tv_nsec;
}

void* take(size_t bytes, bool zeroed) {
    const size_t k = class_of(bytes);
    void* p = nullptr;
    {
        ToUnmap out;
        std::lock_guard<std::mutex> g(storage_cache_mutex());
        Cache& c = g_mid;
        release_due(c, now_ns(), out);
        SizeClass& s = c.cls[k];
        if (s.n) {
            p = s.e[--s.n].p;
            c.total -= class_bytes(k);
        }
    }
    if (p) {
        unpoison_kept(p, class_bytes(k));
        if (zeroed) std::memset(p, 0, bytes);
        return p;
    }
    // Fresh pages read as zeros. When no mapping can be made, every kept block goes back first.
    p = map_block(class_bytes(k));
    if (!p) {
        storage_trim();
        p = map_block(class_bytes(k));
    }
    return p;
}

bool give(void* p, size_t bytes) {
    const size_t k = class_of(bytes);
    const size_t size = class_bytes(k);
    ToUnmap out;
    std::lock_guard<std::mutex> g(storage_cache_mutex());
    Cache& c = g_mid;
    const uint64_t now = now_ns();
    release_due(c, now, out);
    SizeClass& s = c.cls[k];
    if (s.n == kPerClass && out.room()) drop_oldest(c, k, out);
    // The least recently freed blocks make room: sizes no longer asked for leave first.
    while (c.total + size > kMidCacheBytes && out.room()) {
        size_t oldest = kClasses;
        for (size_t j = 0; j < kClasses; ++j)
            if (c.cls[j].n && (oldest == kClasses || c.cls[j].e[0].seq < c.cls[oldest].e[0].seq)) oldest = j;
        drop_oldest(c, oldest, out);
    }
    if (s.n == kPerClass || c.total + size > kMidCacheBytes) {
        out.add(p, size);
        return false;
    }
    poison_kept(p, size);
    s.e[s.n++] = Entry{p, ++c.clock, now};
    c.total += size;
    // Set here only when no block was due: every other kept block is older, so due earlier.
    if (g_release_due.load(std::memory_order_relaxed) <= now + kIdleNs) return false;
    g_release_due.store(now + kIdleNs, std::memory_order_relaxed);
    return true;
}

void trim() {
    for (bool more = true; more;) {
        ToUnmap out;
        std::lock_guard<std::mutex> g(storage_cache_mutex());
        Cache& c = g_mid;
        for (size_t k = 0; k < kClasses; ++k)
            while (c.cls[k].n && out.room()) drop_oldest(c, k, out);
        more = c.total != 0;
        if (!more) g_release_due.store(UINT64_MAX, std::memory_order_relaxed);
    }
}

void release_idle() {
    for (bool more = true; more;) {
        ToUnmap out;
        std::lock_guard<std::mutex> g(storage_cache_mutex());
        more = release_idle_locked(g_mid, now_ns(), out);
    }
}

}  // namespace brontel::mid_blocks
