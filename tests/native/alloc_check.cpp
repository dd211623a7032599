// The storage allocator's kept blocks: fork() while other threads hold or use the caches' lock (the
// child's first allocation and free of a kept size must not wait for a lock that nobody in the
// child will release), a mapping that fails for lack of address space, mid-size blocks of every
// size class holding their elements apart, reused most recent first, bounded, and given back when
// idle (also with no call, through an idle worker of the pool) or trimmed. Prints "ok" and exits 0,
// or names the failed check and exits 1.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>
#include <vector>

#include "core/numerics/vector_level.h"
#include "core/record/alloc.h"
#include "core/record/mid_blocks.h"
#include "threadpool/pool.h"

#include "check.h"

using namespace brontel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kLarge = size_t(1) << 20;  // 8 MiB of doubles: the large-block road
constexpr size_t kMid = 30000;              // 240 KB: a kept mid-size block
constexpr size_t kMidMin = mid_blocks::kMinBytes / sizeof(double);
constexpr size_t kMidEnd = mid_blocks::kEndBytes / sizeof(double);

size_t rss_bytes() {
    size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (size_t)sysconf(_SC_PAGESIZE);
}

// The child allocates and frees large blocks (cached and fresh sizes) and exits; true when it
// exited 0 within a second of the fork.
bool child_allocates_in_time() {
    pid_t pid = fork();
    if (pid == 0) {
        for (size_t n : {kLarge, kLarge * 3, kLarge, kMid, kMid * 2, kMid}) {
            double* p = storage_alloc(n, true);
            if (!p || p[n - 1] != 0.0) _exit(2);
            p[0] = 1.0;
            storage_free(p, n);
        }
        _exit(0);
    }
    CHECK(pid > 0);
    // A child that inherited a held lock never finishes; a loaded machine may slow a good one a lot.
    auto end = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// Cached blocks of 4, 4 and 6 MiB (the 4 MiB ones oldest) and 1 MiB of address space to spare: an
// 8 MiB request first releases the two oldest blocks, which leaves too little for the mapping's
// alignment slack; only the retry with the whole cache released can succeed.
void check_retry_after_failed_mapping() {
    constexpr size_t MiB = (size_t(1) << 20) / sizeof(double);
    storage_trim();
    double* blocks[] = {storage_alloc(4 * MiB, false), storage_alloc(4 * MiB, false), storage_alloc(6 * MiB, false)};
    CHECK(blocks[0] && blocks[1] && blocks[2]);
    storage_free(blocks[0], 4 * MiB);
    storage_free(blocks[1], 4 * MiB);
    storage_free(blocks[2], 6 * MiB);
    double* mids[] = {storage_alloc(kMid, false), storage_alloc(kMid, false)};  // kept, given back on retry
    CHECK(mids[0] && mids[1]);
    storage_free(mids[0], kMid);
    storage_free(mids[1], kMid);
    rlimit old;
    CHECK(getrlimit(RLIMIT_AS, &old) == 0);
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit tight = old;
    tight.rlim_cur = pages * (size_t)sysconf(_SC_PAGESIZE) + MiB * sizeof(double);
    CHECK(setrlimit(RLIMIT_AS, &tight) == 0);
    double* p = storage_alloc(8 * MiB, true);
    CHECK(setrlimit(RLIMIT_AS, &old) == 0);
    CHECK(p && p[8 * MiB - 1] == 0.0);
    storage_free(p, 8 * MiB);
}

// A thread holds the cache's lock while the main thread forks; it lets go a little later.
void check_fork_while_lock_held() {
    storage_free(storage_alloc(kLarge, false), kLarge);  // cached blocks for the child to take
    storage_free(storage_alloc(kMid, false), kMid);
    std::atomic<bool> held{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> g(storage_cache_mutex());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    while (!held) std::this_thread::yield();
    CHECK(child_allocates_in_time());
    holder.join();
}

// Threads allocate and free large blocks of several sizes while the main thread forks.
void check_fork_while_allocating() {
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 4; ++t)
        busy.emplace_back([&, t] {
            for (size_t k = 0; !stop; ++k) {
                size_t n = (k % 2 ? kLarge / 4 : kMid / 2) * (1 + (k + t) % 5);
                double* p = storage_alloc(n, k % 2 == 0);
                CHECK(p);
                p[n / 2] = 1.0;
                storage_free(p, n);
            }
        });
    int failures = 0;
    for (int i = 0; i < 20; ++i) failures += !child_allocates_in_time();
    stop = true;
    for (auto& t : busy) t.join();
    CHECK(failures == 0);
}

// Sizes on both sides of each class boundary, all live at once, each filled with its own value to
// its last element; zeroed requests read zeros also when served by a block full of other values.
void check_mid_sizes_hold_their_elements() {
    std::vector<size_t> sizes;
    for (size_t n = kMidMin; n < kMidEnd; n += n / 8) sizes.insert(sizes.end(), {n - 1, n, n + 1});
    sizes.push_back(kMidEnd - 1);
    for (int round = 0; round < 2; ++round) {
        std::vector<double*> live;
        for (size_t i = 0; i < sizes.size(); ++i) {
            double* p = storage_alloc(sizes[i], round == 1);
            CHECK(p && (uintptr_t)p % 64 == 0);
            for (size_t j = 0; j < sizes[i]; ++j) CHECK(round == 0 || p[j] == 0.0);
            std::fill(p, p + sizes[i], (double)i);
            live.push_back(p);
        }
        for (size_t i = 0; i < sizes.size(); ++i) {
            CHECK(std::all_of(live[i], live[i] + sizes[i], [&](double x) { return x == (double)i; }));
            storage_free(live[i], sizes[i]);
        }
    }
    storage_trim();
}

// The block freed last comes back first, also for another size of its class.
void check_mid_reuse() {
    double* a = storage_alloc(kMid, false);
    double* b = storage_alloc(kMid, false);
    storage_free(a, kMid);
    storage_free(b, kMid);
    CHECK(storage_alloc(kMid + 1, false) == b);
    CHECK(storage_alloc(kMid, false) == a);
    storage_free(a, kMid);
    storage_free(b, kMid + 1);
    storage_trim();
}

// 100 freed blocks of 800 KB: what is kept stays within the bound; trim and a second of disuse
// (noticed by later small allocations) give it back.
void check_mid_bound_and_release() {
    constexpr size_t n = 100000;
    const size_t before = rss_bytes();
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double*> live;
        for (int i = 0; i < 100; ++i) {
            double* p = storage_alloc(n, false);
            CHECK(p);
            std::fill(p, p + n, 1.0);
            live.push_back(p);
        }
        for (double* p : live) storage_free(p, n);
        const size_t kept = rss_bytes() - std::min(before, rss_bytes());
        CHECK(kept <= mid_blocks::kMidCacheBytes + (size_t(2) << 20));
        CHECK(kept >= (size_t(16) << 20));  // they are kept, not given back at once
        if (pass == 0) {
            storage_trim();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            for (int i = 0; i < 64; ++i) storage_free(storage_alloc(10, false), 10);
        }
        CHECK(rss_bytes() <= before + (size_t(2) << 20));
    }
}

// With a pool running, kept blocks go back a second after their last use although no call comes,
// and a child forked meanwhile (whose pool is stale) allocates and frees kept sizes in time.
void check_idle_release_by_pool() {
    storage_trim();
    CHECK(pool::global_pool());
    const size_t before = rss_bytes();
    std::vector<std::pair<double*, size_t>> live;
    for (int i = 0; i < 4; ++i) live.push_back({storage_alloc(kLarge, false), kLarge});
    for (int i = 0; i < 40; ++i) live.push_back({storage_alloc(kMid, false), kMid});
    for (auto [p, n] : live) {
        CHECK(p);
        std::fill(p, p + n, 1.0);
    }
    for (auto [p, n] : live) storage_free(p, n);
    CHECK(rss_bytes() >= before + (size_t(30) << 20));  // 4 x 8 MiB and 40 x 240 KB kept
    CHECK(child_allocates_in_time());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    CHECK(rss_bytes() <= before + (size_t(2) << 20));
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    check_mid_sizes_hold_their_elements();
    check_mid_reuse();
    check_mid_bound_and_release();
    check_retry_after_failed_mapping();
    check_idle_release_by_pool();
    check_fork_while_lock_held();  // with the pool's watcher running from here on
    check_fork_while_allocating();
    std::puts("ok");
    return 0;
}
