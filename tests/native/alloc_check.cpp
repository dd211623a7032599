// The large-block allocator: fork() while other threads hold or use the cache's lock (the child's
// first large allocation and free must not wait for a lock that nobody in the child will release),
// and a mapping that fails for lack of address space. Prints "ok" and exits 0, or names the failed
// check and exits 1.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>
#include <vector>

#include "core/alloc.h"

#include "check.h"

using namespace brontel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kLarge = size_t(1) << 20;  // 8 MiB of doubles: the large-block road

// The child allocates and frees large blocks (cached and fresh sizes) and exits; true when it
// exited 0 within a second of the fork.
bool child_allocates_in_time() {
    pid_t pid = fork();
    if (pid == 0) {
        for (size_t n : {kLarge, kLarge * 3, kLarge}) {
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
    storage_free(storage_alloc(kLarge, false), kLarge);  // a cached block for the child to take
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
                size_t n = kLarge / 4 * (1 + (k + t) % 5);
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

}  // namespace

int main() {
    check_retry_after_failed_mapping();
    check_fork_while_lock_held();
    check_fork_while_allocating();
    std::puts("ok");
    return 0;
}
