// Stress checks of the worker pool that need no arrays: chunk coverage and geometry, results
// independent of the thread count, nested and cross-pool calls, replacement while work runs,
// concurrent callers, and fork(). Prints "ok" and exits 0, or names the failed check and exits 1.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/numerics/vector_level.h"
#include "threadpool/global.h"
#include "threadpool/pool.h"
#include "core/stop/stop.h"

#include "check.h"

using namespace brontel;
using namespace brontel::pool;


namespace {

std::string my_name() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

int count_workers() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(f, name);
        if (name.rfind("kalvani-wk-", 0) == 0) ++n;
    }
    closedir(d);
    return n;
}

// The worker count once it has read `want` three times in a row (a listing of /proc/self/task
// taken while threads exit may skip entries), or the last count after about 60 s (a loaded
// machine may take long to schedule exiting threads).
int settled_worker_count(int want) {
    int n = count_workers(), agreeing = 0;
    for (int i = 0; i < 6000 && agreeing < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = count_workers();
        agreeing = n == want ? agreeing + 1 : 0;
    }
    return n;
}

void install(uint64_t n) { CHECK(install_global_pool(n).ok()); }

// Every index written exactly once, chunks laid out as chunk_size says.
void check_coverage(int64_t n, int64_t grain) {
    std::vector<std::atomic<int>> hits((size_t)n);
    std::atomic<int64_t> chunks{0};
    int64_t size = chunk_size(n, grain);
    CHECK(parallel_for(n, grain, [&](int64_t b, int64_t e) {
              CHECK(b % size == 0 && b < e && e <= n && (e - b == size || e == n));
              for (int64_t i = b; i < e; ++i) hits[(size_t)i].fetch_add(1);
              chunks.fetch_add(1);
          }).ok());
    for (auto& h : hits) CHECK(h.load() == 1);
    CHECK(chunks.load() == chunk_count(n, grain));
    CHECK(chunk_count(n, grain) <= kMaxChunks);
}

// Partial sums per chunk, combined in chunk order: the same bits on every pool.
double chunked_sum(const std::vector<double>& x, int64_t grain) {
    int64_t n = (int64_t)x.size();
    std::vector<double> partial((size_t)chunk_count(n, grain));
    int64_t size = chunk_size(n, grain);
    CHECK(parallel_for(n, grain, [&](int64_t b, int64_t e) {
              double s = 0;
              for (int64_t i = b; i < e; ++i) s += x[(size_t)i];
              partial[(size_t)(b / size)] = s;
          }).ok());
    double s = 0;
    for (double p : partial) s += p;
    return s;
}

void check_geometry_and_results() {
    for (uint64_t t : {1, 2, 3, 8}) {
        install(t);
        for (int64_t n : {1, 2, 7, 1000, 4096, 100003})
            for (int64_t g : {0, 1, 64, 5000}) check_coverage(n, g);
    }
    std::vector<double> x(1 << 20);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin((double)i) * 1e3 + 1.0 / (1.0 + (double)i);
    install(1);
    double ref = chunked_sum(x, 1000);
    for (uint64_t t : {2, 4, 8}) {
        install(t);
        CHECK(chunked_sum(x, 1000) == ref);
    }
    bool called = false;
    CHECK(parallel_for(0, 1, [&](int64_t, int64_t) { called = true; }).ok());
    CHECK(!called);
}

void check_nesting() {
    install(4);
    // A worker of the current pool runs a nested loop inline, on its own thread.
    std::atomic<int64_t> total{0};
    CHECK(parallel_for(8, 1, [&](int64_t, int64_t) {
              std::string outer = my_name();
              CHECK(outer.rfind("kalvani-wk-", 0) == 0);
              CHECK(parallel_for(1000, 10, [&](int64_t b, int64_t e) {
                        CHECK(my_name() == outer);
                        total.fetch_add(e - b);
                    }).ok());
          }).ok());
    CHECK(total.load() == 8000);

    // One global worker waiting on the default pool, whose chunks need the global pool again:
    // the waiting worker must keep serving its own pool.
    install(1);
    total = 0;
    CHECK(parallel_for(2, 1, [&](int64_t, int64_t) {
              CHECK(default_parallel_for(64, 1, [&](int64_t b, int64_t e) {
                        CHECK(parallel_for(e - b, 1, [&](int64_t b2, int64_t e2) { total.fetch_add(e2 - b2); }).ok());
                    }).ok());
          }).ok());
    CHECK(total.load() == 128);
}

// A job of one chunk runs on a calling thread outside the pools; two chunks go to the workers.
void check_single_chunk_on_caller() {
    install(4);
    const std::string caller = my_name();
    std::string ran;
    CHECK(parallel_for(10, 64, [&](int64_t, int64_t) { ran = my_name(); }).ok());
    CHECK(ran == caller);
    std::atomic<int> on_workers{0};
    CHECK(parallel_for(2, 1, [&](int64_t, int64_t) {
              if (my_name().rfind("kalvani-wk-", 0) == 0) on_workers.fetch_add(1);
          }).ok());
    CHECK(on_workers.load() == 2);
}

void check_replacement() {
    install(4);
    std::atomic<bool> started{false};
    std::atomic<int64_t> done{0};
    std::thread runner([&] {
        CHECK(parallel_for(64, 1, [&](int64_t b, int64_t e) {
                  started = true;
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  done.fetch_add(e - b);
              }).ok());
    });
    while (!started) std::this_thread::yield();
    install(2);  // the running loop keeps its pool
    runner.join();
    CHECK(done.load() == 64);
    // The replaced pool's workers end once nothing holds it.
    CHECK(settled_worker_count(2) == 2);
}

void check_concurrent_callers() {
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (uint64_t k = 0; !stop; ++k) {
            install(1 + k % 4);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int c = 0; c < 6; ++c)
        callers.emplace_back([&, c] {
            for (int r = 0; r < 300; ++r) {
                int64_t n = 1 + (c * 7919 + r * 104729) % 20000;
                std::vector<int> v((size_t)n, 0);
                if (!parallel_for(n, 16, [&](int64_t b, int64_t e) {
                         for (int64_t i = b; i < e; ++i) v[(size_t)i] += 1;
                     }).ok())
                    failures.fetch_add(1);
                for (int x : v)
                    if (x != 1) failures.fetch_add(1);
                if (!default_parallel_for(n, 64, [&](int64_t b, int64_t e) {
                         for (int64_t i = b; i < e; ++i) v[(size_t)i] += 1;
                     }).ok())
                    failures.fetch_add(1);
                for (int x : v)
                    if (x != 2) failures.fetch_add(1);
            }
        });
    for (auto& t : callers) t.join();
    stop = true;
    swapper.join();
    CHECK(failures.load() == 0);
}

// Jobs long enough that their callers sleep through them, from several callers at once, with
// chunks of uneven length (the first ones the shortest or the longest, so that a worker's guess of
// the time left is too early or too late): every chunk runs once and every caller returns.
void check_long_jobs() {
    install(4);
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&, c] {
            for (int r = 0; r < 12; ++r) {
                const int64_t n = 8 + (c * 13 + r * 7) % 40;
                const bool rising = (c + r) % 2 == 0;
                std::vector<std::atomic<int>> hits((size_t)n);
                Status s = parallel_for(n, 1, [&](int64_t b, int64_t e) {
                    for (int64_t i = b; i < e; ++i) {
                        const int64_t step = rising ? i : n - 1 - i;
                        std::this_thread::sleep_for(std::chrono::microseconds(10 + step * 400 / n));
                        hits[(size_t)i].fetch_add(1);
                    }
                });
                if (!s.ok()) failures.fetch_add(1);
                for (auto& h : hits)
                    if (h.load() != 1) failures.fetch_add(1);
            }
        });
    for (auto& t : callers) t.join();
    CHECK(failures.load() == 0);
}

void check_fork() {
    install(3);
    // Keep the pool busy from other threads while forking, so that locks may be held at the fork.
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int c = 0; c < 3; ++c)
        busy.emplace_back([&] {
            while (!stop) {
                std::atomic<int64_t> s{0};
                CHECK(parallel_for(5000, 8, [&](int64_t b, int64_t e) { s.fetch_add(e - b); }).ok());
                CHECK(s.load() == 5000);
                install(2 + (s.load() & 1));
            }
        });
    for (int round = 0; round < 20; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            std::atomic<int64_t> s{0};
            if (!parallel_for(100000, 100, [&](int64_t b, int64_t e) { s.fetch_add(e - b); }).ok()) _exit(3);
            if (!default_parallel_for(1000, 1, [&](int64_t b, int64_t e) { s.fetch_add(e - b); }).ok()) _exit(3);
            if (s.load() != 101000) _exit(4);
            if (current_thread_count() < 2 || current_thread_count() > 3) _exit(5);
            if (count_workers() != (int)current_thread_count()) _exit(6);
            _exit(0);
        }
        CHECK(pid > 0);
        int status = 0;
        CHECK(waitpid(pid, &status, 0) == pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "child status %d\n", status);
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    stop = true;
    for (auto& t : busy) t.join();
}

// A stop: the handler check says a handler raised. The caller waiting for its job raises the
// flag; the first chunk waits for it (a long loop asking between its blocks), no chunk starts
// afterwards, the call reports the stop, and the next call runs every chunk. Nested jobs (a
// worker's inline run, another pool's job) read the same flag.
std::atomic<bool> g_raise{false};
bool check_raised() { return g_raise.load(); }

void check_stop() {
    install(4);
    g_handler_check.store(check_raised);
    for (int nested = 0; nested < 3; ++nested) {
        g_raise = true;
        std::atomic<int64_t> ran{0}, inner_stopped{0};
        Status s = parallel_for(1000, 1, [&](int64_t b, int64_t e) {
            ran.fetch_add(e - b);
            // Waits for the flag, without a limit that a slow machine could reach: the alarm of main
            // reports a hang.
            while (!stop_requested()) std::this_thread::yield();
            Status inner = nested == 1 ? parallel_for(100, 1, [](int64_t, int64_t) {})
                         : nested == 2  ? default_parallel_for(100, 1, [](int64_t, int64_t) {})
                                        : Status();
            if (!inner.ok()) inner_stopped.fetch_add(1);
        });
        CHECK(!s.ok() && s.error().form() == ErrorValue::Form::Stopped);
        CHECK(ran.load() > 0 && ran.load() < 1000);
        CHECK(nested == 0 || inner_stopped.load() == ran.load());
        g_raise = false;
        std::atomic<int64_t> all{0};
        CHECK(parallel_for(1000, 1, [&](int64_t b, int64_t e) { all.fetch_add(e - b); }).ok());
        CHECK(all.load() == 1000);
    }
    // On the calling thread: a StopScope makes its loops ask; none outside one.
    g_raise = true;
    CHECK(!stop_requested());
    {
        StopScope scope;
        while (!stop_requested()) std::this_thread::yield();
        CHECK(!scope.status().ok());
    }
    CHECK(!stop_requested());
    g_raise = false;
    g_handler_check.store(nullptr);
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    alarm(120);  // a hang is a failure
    if (available_parallelism() < 4) {
        std::printf("skip: fewer than 4 CPUs\n");
        return 0;
    }
    check_geometry_and_results();
    check_nesting();
    check_single_chunk_on_caller();
    check_replacement();
    check_concurrent_callers();
    check_long_jobs();
    check_fork();
    check_stop();
    std::printf("ok\n");
    return 0;
}
