/*
 * Keeps one process-wide seed, set once from operating-system entropy or from `seed`, and lazily
 * builds each thread's engine from that seed mixed with a hash of the thread's number. The seed is
 * guarded by a double-checked pattern: an atomic flag read without the lock, then re-tested under
 * `g_seed_mu`, so the first value stored wins and every later caller sees it. `thread_engine`
 * needs the seed, so its first call per thread may read entropy. `child_engine` draws from a
 * shared engine only under `g_engine_mu`.
 */
#include "random/seeding.h"

#include <Python.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "core/record/fork_locks.h"

namespace brontel::random {

std::mutex g_engine_mu;
const ForkLock g_engine_fork(g_engine_mu);

namespace {

std::mutex g_seed_mu;
const ForkLock g_seed_fork(g_seed_mu);
// Stored with release only after `g_seed_value` is written, so an acquire load that sees true may
// read the value without the lock.
std::atomic<bool> g_seed_set{false};
uint64_t g_seed_value = 0;

// Starts at 1, so the first thread to ask gets number 1.
std::atomic<uint64_t> g_next_thread{1};

// Empty until `thread_engine` or `reseed_thread_engine` emplaces an engine.
thread_local std::optional<RandomEngine> t_engine;

// r must lie in 1..63: r = 0 would shift by 64, which is undefined. The callers pass only 13, 16,
// 17, 21 and 32.
inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

ErrorValue entropy_error(int err) {
    std::string text = "could not read operating-system entropy: ";
    text += std::strerror(err);
    text += " (os error " + std::to_string(err) + ")";
    return ErrorValue(PyExc_OSError, std::move(text));
}

// Reads with `read(dst, n)` until `size` bytes are in `buf` (`got` of them already are); 0, or the
// error number of the failure (EIO when the source ends). Interrupted reads are retried.
template <class Read>
int fill(unsigned char* buf, size_t size, size_t& got, Read read) {
    while (got < size) {
        const ssize_t r = read(buf + got, size - got);
        if (r > 0) {
            got += (size_t)r;
            continue;
        }
        // A zero return means the source ended; it is reported as EIO, not retried.
        if (r < 0 && errno == EINTR) continue;
        return r < 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace

Result<uint64_t> draw_os_seed() {
    unsigned char buf[8];
    size_t got = 0;
    int err = fill(buf, sizeof buf, got, [](unsigned char* p, size_t n) { return getrandom(p, n, 0); });
    // Only a missing getrandom falls back to the device; any other error is reported. `got`
    // carries over, so bytes already read are kept.
    if (got < sizeof buf && err == ENOSYS) {
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return entropy_error(errno);
        err = fill(buf, sizeof buf, got, [fd](unsigned char* p, size_t n) { return read(fd, p, n); });
        close(fd);
    }
    if (got < sizeof buf) return entropy_error(err ? err : EIO);
    uint64_t v;
    // The copy takes the bytes in host byte order without an aligned load.
    std::memcpy(&v, buf, 8);
    return v;
}

Result<uint64_t> global_seed_get_or_init() {
    if (g_seed_set.load(std::memory_order_acquire)) return g_seed_value;
    // Read the entropy first: no system call runs under the lock.
    BR_ASSIGN(uint64_t v, draw_os_seed());
    std::lock_guard<std::mutex> g(g_seed_mu);
    // Re-tested under the lock: if another thread stored a seed since the fast check, it wins and
    // the entropy read here is discarded.
    if (!g_seed_set.load(std::memory_order_relaxed)) {
        g_seed_value = v;
        g_seed_set.store(true, std::memory_order_release);
    }
    return g_seed_value;
}

void global_seed_set_if_unset(uint64_t v) {
    if (g_seed_set.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> g(g_seed_mu);
    if (!g_seed_set.load(std::memory_order_relaxed)) {
        g_seed_value = v;
        g_seed_set.store(true, std::memory_order_release);
    }
}

uint64_t thread_number() {
    // Initialised once per thread on its first call. Relaxed order suffices because only
    // uniqueness of the numbers matters.
    thread_local uint64_t n = g_next_thread.fetch_add(1, std::memory_order_relaxed);
    return n;
}

// One compression round for the word m, one for the final block holding only the length, then
// three finalisation rounds.
uint64_t siphash13_u64(uint64_t m) {
    uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
             v3 = 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    v3 ^= m;
    round();
    v0 ^= m;
    const uint64_t b = 8ull << 56;  // the length, no bytes left over
    v3 ^= b;
    round();
    v0 ^= b;
    // Marks the start of finalisation.
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

Result<RandomEngine*> thread_engine() {
    if (!t_engine) {
        // If the entropy read fails, `t_engine` stays empty and the next call tries again.
        BR_ASSIGN(uint64_t g, global_seed_get_or_init());
        uint64_t h = siphash13_u64(thread_number());
        // Both the product and the sum wrap modulo 2^64. Hashing the thread number keeps the seeds
        // of threads 1 and 2 far apart.
        t_engine.emplace(RandomEngine::from_seed(g + h * 0x9e3779b97f4a7c15ull));
    }
    return &*t_engine;
}

// The thread number is not mixed in, so threads reseeded with the same v draw the same stream.
void reseed_thread_engine(uint64_t v) { t_engine.emplace(RandomEngine::from_seed(v)); }

RandomEngine child_engine(RandomEngine& e) {
    uint64_t v;
    {
        // Held only for the single draw; the new engine is built outside the lock.
        std::lock_guard<std::mutex> g(g_engine_mu);
        v = e.next_u64();
    }
    return RandomEngine::from_seed(v);
}

}  // namespace brontel::random
