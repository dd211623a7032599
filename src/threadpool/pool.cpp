// The fork-join pool: a fixed set of named worker threads sharing one queue of jobs.
//
// A job is one parallel_for call: a range cut into chunks of a fixed size (pool.h). It lives on
// the caller's stack, so a call allocates nothing. Workers attach to the job at the head of the
// queue under the pool's mutex, claim chunks with one atomic increment each, and detach when no
// chunk is left; the last one to detach completes the job, so no worker touches it afterwards.
// A worker asking its own pool runs the chunks inline; a worker of another pool queues the job
// and keeps serving its own pool until it completes (two pools waiting on each other cannot
// deadlock); any other thread queues it and sleeps, unless the job is a single chunk or the pool
// has a single worker: then it runs the job itself. Such a caller sleeps through the bulk of its
// job, not polling, since it would take processor time from a worker, and a worker wakes it
// shortly before the job ends, so that its wake-up does not add to the call.
//
// Workers share the pool's state, not its handle: dropping the last handle only tells them to
// stop, and each ends after the job it is running; nobody joins them. After fork() the child has
// none of the parent's threads, so pools built before the fork are stale: never touched again
// (their mutexes may have been held by a thread that no longer exists) and replaced on next use.
//
// Idle workers also give back the storage the allocator keeps for reuse once it has stayed unused
// (core/record/alloc.h), so that memory goes back while the program makes no call. One pool at a time
// does it, the watcher (the current process-wide pool, else the default pool): while some kept
// block is due at a known time, one of its idle workers waits on its condition variable until then
// instead of without limit, and then releases what is due. A free that makes a block due where
// none was wakes the watcher's sleepers, so that one of them starts the wait.
#include "threadpool/pool_core.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/record/alloc.h"
#include "core/stop/stop.h"

namespace brontel::pool {

struct Job {
    Job(ChunkFn f, int64_t n_, int64_t grain) : fn(f), n(n_), size(chunk_size(n_, grain)), count(chunk_count(n_, grain)) {}

    ChunkFn fn;
    int64_t n, size, count;
    std::atomic<int64_t> next{0};  // next chunk to claim
    StopState* stop = nullptr;      // the call's flag: once raised, no further chunk runs
    // Guarded by the pool's mutex.
    int active = 0;  // workers attached
    bool queued = false;
    Job* prev = nullptr;
    Job* after = nullptr;
    // `done` is set under *wait_m and announced on *wait_cv; both belong to a pool that outlives
    // the job (the target pool for an outside caller, the caller's own pool for a worker).
    std::mutex* wait_m = nullptr;
    std::condition_variable* wait_cv = nullptr;
    std::atomic<bool> done{false};
    // Raised by a worker once the job is about to end (see kCallerLead): the caller, asleep
    // meanwhile, starts polling. Raised from the start when nobody sleeps on it.
    std::atomic<bool> alerted{false};
};

struct PoolCore {
    std::mutex m;
    std::condition_variable work_cv;  // workers: a job was queued, the pool stops, or a job a worker waits for completed
    std::condition_variable done_cv;  // outside callers: their job completed; the builder: a worker started
    Job* head = nullptr;
    Job* tail = nullptr;
    std::atomic<bool> has_work{false};  // head != nullptr, for workers spinning without the mutex
    int sleepers = 0;                   // threads blocked on work_cv that a new job must wake
    bool stop = false;
    uint64_t started = 0;
    uint64_t threads = 0;
    uint64_t generation = 0;
    bool watching = false;  // a worker waits for kept storage to become due
    bool inline_only = false;  // no workers: every job runs on the calling thread
};

namespace {

std::atomic<uint64_t> g_generation{0};
thread_local PoolCore* t_core = nullptr;  // the pool this thread is a worker of

// The pool whose idle workers release kept storage, and the number of wake_watcher calls that may
// still touch it: a pool's destructor waits for them, so that a core they read is not freed under
// them. Both are sequentially consistent: a waker raises the count before it reads the watcher,
// the destructor replaces the watcher before it reads the count.
std::atomic<PoolCore*> g_watcher{nullptr};
std::atomic<int> g_waking{0};

// Called by the allocator after a free with no lock of the caches held, possibly under a lock of
// the fork handlers' list (say the random state's): it takes only the watcher's own mutex, which
// no thread holds while it takes another lock.
void wake_watcher() {
    g_waking.fetch_add(1);
    if (PoolCore* c = g_watcher.load()) {
        std::lock_guard<std::mutex> g(c->m);
        if (!c->watching && c->sleepers > 0) c->work_cv.notify_all();
    }
    g_waking.fetch_sub(1);
}
// The pool's side of the hooks (core/record/alloc.h): the allocator, below the pool, may not name
// it, so this one call up from the record into the pool is a pointer set here during static
// initialisation; in a program without the pool (the allocator's native checks) nothing is woken.
// The pool's calls down (`due`, `release`) go through the allocator's pointers for the reverse
// case: the pool's own checks link no allocator.
const bool g_wake_set = (g_kept_storage.wake.store(wake_watcher, std::memory_order_release), true);

void enqueue(PoolCore& c, Job& j) {
    j.queued = true;
    j.prev = c.tail;
    j.after = nullptr;
    if (c.tail) c.tail->after = &j;
    else c.head = &j;
    c.tail = &j;
    c.has_work.store(true, std::memory_order_relaxed);
}

void unlink(PoolCore& c, Job& j) {
    if (j.prev) j.prev->after = j.after;
    else c.head = j.after;
    if (j.after) j.after->prev = j.prev;
    else c.tail = j.prev;
    j.queued = false;
    c.has_work.store(c.head != nullptr, std::memory_order_relaxed);
}

// One turn of a polling loop: tells the processor the thread is waiting.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The pool's mutex guards a few pointer updates only, and many workers reach for it at once (a
// job was queued, or its last chunks ended). A plain lock would put the losers to sleep in the
// kernel and make the winner wake them, a round trip that costs more than the whole section; so
// the hot paths try for a while before they block.
void lock_soon(std::unique_lock<std::mutex>& lk) {
    for (int i = 0; i < 4096; ++i) {
        if (lk.try_lock()) return;
        pause_briefly();
    }
    lk.lock();
}

// How long before a job's expected end its sleeping caller is woken: about the time a sleeping
// thread takes to run again, so that the caller is polling when the last chunk ends.
constexpr std::chrono::microseconds kCallerLead{100};
// The fewest chunks per worker of a job through which the caller sleeps.
constexpr int64_t kSleepingCallerChunks = 4;

void run_chunk(const Job& j, int64_t i) {
    int64_t b = i * j.size;
    int64_t e = j.n - b < j.size ? j.n : b + j.size;
    j.fn(b, e);
}

// Runs chunks of the job at the head of c's queue until none is left. `lk` holds c.m on entry
// and on return.
void serve_head(PoolCore& c, std::unique_lock<std::mutex>& lk) {
    Job* j = c.head;
    ++j->active;
    lk.unlock();
    // The pieces read the job's flag; a worker that waits for another pool serves this one in
    // between, so the flag it read before comes back afterwards.
    const detail::StopSlot outer = std::exchange(detail::t_stop, {j->stop, false});
    // The chunk from which this worker wakes the caller: where the chunks left, shared by all the
    // workers at the pace of this one's first chunk, take less than kCallerLead.
    // The first worker to run out of chunks wakes the caller too, in case the chunks the others
    // still run took longer than this guess.
    constexpr int64_t kUnmeasured = -1;
    int64_t alert_at = j->alerted.load(std::memory_order_relaxed) ? INT64_MAX : kUnmeasured;
    const auto alert = [j] {
        if (!j->alerted.load(std::memory_order_relaxed) && !j->alerted.exchange(true, std::memory_order_relaxed)) {
            // The caller checks the flag under this mutex before it sleeps: no lost wake-up.
            std::lock_guard<std::mutex> g(*j->wait_m);
            j->wait_cv->notify_all();
        }
    };
    std::chrono::steady_clock::time_point first;
    for (int64_t i; (i = j->next.fetch_add(1, std::memory_order_relaxed)) < j->count;) {
        if (j->stop->raised.load(std::memory_order_relaxed)) break;
        if (i >= alert_at && alert_at != kUnmeasured) {
            alert_at = INT64_MAX;
            alert();
        }
        if (alert_at == kUnmeasured) first = std::chrono::steady_clock::now();
        run_chunk(*j, i);
        if (alert_at == kUnmeasured) {
            const auto took = std::chrono::steady_clock::now() - first;
            const int64_t ns = std::max<int64_t>(std::chrono::nanoseconds(took).count(), 1);
            const int64_t lead = std::chrono::nanoseconds(kCallerLead).count() * (int64_t)c.threads;
            alert_at = j->count - std::min<int64_t>(lead / ns + 1, j->count);
        }
    }
    alert();
    detail::t_stop = outer;
    lock_soon(lk);
    if (j->queued) unlink(c, *j);  // every chunk is claimed (or the job stopped): nobody else may attach
    if (--j->active > 0) return;
    // Last worker out: every claimed chunk has run.
    std::mutex* wm = j->wait_m;
    std::condition_variable* wcv = j->wait_cv;
    if (wm == &c.m) {
        j->done.store(true, std::memory_order_release);
        wcv->notify_all();
        return;
    }
    lk.unlock();  // never hold two pools' mutexes at once
    {
        std::lock_guard<std::mutex> g(*wm);
        j->done.store(true, std::memory_order_release);
        wcv->notify_all();
    }
    lk.lock();
}

// Waking a sleeping thread costs tens of microseconds, more than many pooled loops take. So a
// worker that runs out of work polls for a while before it sleeps, catching the next call, and a
// caller polls for its job's end. Polling yields the processor, so that a worker waiting for one
// is not kept from it.
template <class Ready>
bool spin_until(Ready ready, std::chrono::microseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready()) return true;
            pause_briefly();
        }
        sched_yield();
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}
// Long enough to span other work between two pooled calls (a NumPy map of a million elements
// takes about a millisecond): waking the workers of idle processors costs a few hundred
// microseconds on a virtual machine.
constexpr std::chrono::microseconds kWorkerSpin{2000};
// A caller polls this long at first, for a short job, and then sleeps until its job is about to
// end: while it polls it takes processor time from a worker, which costs a longer job more than
// the caller's wake-up.
constexpr std::chrono::microseconds kCallerFirstSpin{40};
constexpr std::chrono::microseconds kCallerSpin{1000};
// A caller waiting for its job wakes this often to ask for pending signals (core/stop/stop.h).
constexpr std::chrono::nanoseconds kCallerWake{kWaitWakeNs};

void sleep_on(PoolCore& c, std::unique_lock<std::mutex>& lk) {
    ++c.sleepers;
    c.work_cv.wait(lk);
    --c.sleepers;
}

// A worker with nothing to run. One worker of the watcher waits until kept storage is due (a few
// milliseconds after: the allocator's clock is the coarse one, which lags behind; and never less
// than a few milliseconds, so that a due time the coarse clock has not reached yet is no busy
// loop), and gives back what is due with the pool's mutex let go; any other worker sleeps until
// it is woken.
void idle(PoolCore& c, std::unique_lock<std::mutex>& lk) {
    using std::chrono::steady_clock;
    constexpr uint64_t kLagNs = 20'000'000;
    uint64_t due = UINT64_MAX;
    if (!c.watching && g_watcher.load() == &c)
        if (auto kept_due = g_kept_storage.due.load(std::memory_order_acquire)) due = kept_due();
    if (due > uint64_t(INT64_MAX) - kLagNs) return sleep_on(c, lk);
    const auto until = std::max(steady_clock::time_point(std::chrono::nanoseconds(due + kLagNs)),
                                steady_clock::now() + std::chrono::milliseconds(5));
    c.watching = true;
    ++c.sleepers;
    const bool timed_out = c.work_cv.wait_until(lk, until) == std::cv_status::timeout;
    --c.sleepers;
    c.watching = false;
    if (!timed_out || c.head || c.stop) return;
    lk.unlock();
    if (auto release = g_kept_storage.release.load(std::memory_order_acquire)) release();
    lk.lock();
}

struct WorkerStart {
    std::shared_ptr<PoolCore> core;
    std::string name;
};

void* worker_main(void* arg) {
    std::shared_ptr<PoolCore> core;
    {
        WorkerStart* s = static_cast<WorkerStart*>(arg);
        core = std::move(s->core);
        if (!s->name.empty()) pthread_setname_np(pthread_self(), s->name.c_str());
        delete s;
    }
    t_core = core.get();
    std::unique_lock<std::mutex> lk(core->m);
    ++core->started;
    core->done_cv.notify_all();
    for (;;) {
        if (!core->head && !core->stop) {
            lk.unlock();
            spin_until([&] { return core->has_work.load(std::memory_order_relaxed); }, kWorkerSpin);
            lock_soon(lk);
            while (!core->head && !core->stop) idle(*core, lk);
        }
        if (!core->head) break;  // stopped, nothing left to run
        serve_head(*core, lk);
    }
    lk.unlock();
    t_core = nullptr;
    return nullptr;
}

// The name an unnamed thread would carry: the process's.
std::string process_name() {
    std::ifstream f("/proc/self/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

std::string thread_name(const std::string& base, Naming naming, uint64_t i) {
    if (base.empty()) return base;
    std::string name = naming == Naming::workers ? base + std::to_string(i) : base;
    if (name.size() > 15) name.resize(15);  // the kernel's limit
    return name;
}

// Workers take no asynchronous signals: the interpreter's handlers belong to its own threads.
struct BlockSignals {
    sigset_t old;
    BlockSignals() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
    }
    ~BlockSignals() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

int start_worker(const std::shared_ptr<PoolCore>& core, std::string name) {
    WorkerStart* s = new (std::nothrow) WorkerStart{core, std::move(name)};
    if (!s) return ENOMEM;
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        rc = pthread_create(&t, &attr, worker_main, s);
        pthread_attr_destroy(&attr);
    }
    if (rc != 0) delete s;
    return rc;
}

}  // namespace

Pool::~Pool() {
    if (stale()) return;
    PoolCore* self = core_.get();
    g_watcher.compare_exchange_strong(self, nullptr);
    // A waker may have read this pool as the watcher before it was replaced: the core must outlive
    // its visit, and the workers, which hold the core too, end only once they see `stop`.
    while (g_waking.load() != 0) std::this_thread::yield();
    std::lock_guard<std::mutex> g(core_->m);
    core_->stop = true;
    core_->work_cv.notify_all();
}

void Pool::watch_kept_storage(bool replace) {
    if (stale()) return;
    PoolCore* none = nullptr;
    if (replace) g_watcher.store(core_.get());
    else if (!g_watcher.compare_exchange_strong(none, core_.get())) return;
    wake_watcher();  // storage kept already becomes due at some time
}

uint64_t Pool::threads() const { return core_->threads; }

bool Pool::stale() const { return core_->generation != g_generation.load(std::memory_order_relaxed); }

Result<PoolHandle> Pool::build(uint64_t threads, Naming naming) {
    try {
        auto core = std::make_shared<PoolCore>();
        core->threads = threads;
        core->generation = g_generation.load(std::memory_order_relaxed);
        // The handle exists first, so a failed build stops the workers already started.
        auto pool = std::make_shared<Pool>(core);
        std::string base = naming == Naming::workers ? "kalvani-wk-" : process_name();
        uint64_t created = 0;
        int err = 0;
        {
            BlockSignals blocked;
            for (; created < threads; ++created)
                if ((err = start_worker(core, thread_name(base, naming, created))) != 0) break;
        }
        // Wait for the workers, so that they are running and named when the pool is handed out.
        std::unique_lock<std::mutex> lk(core->m);
        while (core->started < created) core->done_cv.wait(lk);
        lk.unlock();
        if (err != 0) {
            return thread_start_error(threads, err);
        }
        return pool;
    } catch (const std::bad_alloc&) {
        return allocation_error_to("start a pool of " + std::to_string(threads) + " threads");
    }
}

Status Pool::run(int64_t n, int64_t grain, ChunkFn fn) {
    if (n <= 0) return {};
    PoolCore& c = *core_;
    PoolCore* own = t_core;
    Job j(fn, n, grain);
    // The call's flag: the one this thread's work reads already (a piece of a job, a StopScope),
    // else one of this call, raised by this thread while it waits.
    StopState mine;
    const bool installed = !detail::t_stop.state;
    if (installed) detail::t_stop = {&mine, true};
    j.stop = detail::t_stop.state;
    auto finish = [&]() -> Status {
        const bool stopped = j.stop->raised.load(std::memory_order_relaxed);
        if (installed) detail::t_stop = {};
        if (stopped) return ErrorValue::stopped();
        return {};
    };
    // A worker of this pool runs the chunks inline. So does any caller outside the runtime's
    // pools when there is only one chunk, or only one worker: handing it over would cost a
    // wake-up and leave the same single thread working, and callers on several threads (Dask's
    // workers, say) would all wait for that one worker instead of each running its own job.
    if (c.inline_only || own == &c || (!own && (j.count == 1 || c.threads == 1))) {
        for (int64_t i = 0; i < j.count; ++i) {
            if (i > 0 && stop_requested()) break;
            run_chunk(j, i);
        }
        return finish();
    }
    j.wait_m = own ? &own->m : &c.m;
    j.wait_cv = own ? &own->work_cv : &c.done_cv;
    // A caller sleeps only through a job of many chunks, whose first ones tell the time left; with
    // a few long chunks it would wake only once they end, so it polls for them as for short jobs.
    if (own || j.count < kSleepingCallerChunks * (int64_t)c.threads) j.alerted.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lk(c.m, std::defer_lock);
    lock_soon(lk);
    enqueue(c, j);
    const int sleepers = c.sleepers;
    lk.unlock();
    // Woken after the mutex is let go: a wake-up takes tens of microseconds, during which the
    // spinning workers could not attach to the job.
    if (j.count >= sleepers) {
        if (sleepers > 0) c.work_cv.notify_all();
    } else {
        for (int64_t i = 0; i < j.count; ++i) c.work_cv.notify_one();
    }
    if (!own) {
        const auto done = [&] { return j.done.load(std::memory_order_acquire); };
        const auto done_or_alerted = [&] { return done() || j.alerted.load(std::memory_order_relaxed); };
        // Sleeps until `ready`, waking now and then to run pending signal handlers.
        const auto sleep_until = [&](auto ready) {
            lk.lock();
            while (!ready()) {
                if (c.done_cv.wait_for(lk, kCallerWake) != std::cv_status::timeout || ready() ||
                    !detail::t_stop.polls || j.stop->raised.load(std::memory_order_relaxed))
                    continue;
                // Handlers run without the pool's mutex: one may start work of its own.
                lk.unlock();
                const bool stop = stop_requested();
                lk.lock();
                // A job no worker took yet ends here; one being served ends with its pieces.
                if (stop && j.queued && j.active == 0) {
                    unlink(c, j);
                    j.done.store(true, std::memory_order_relaxed);
                }
            }
            lk.unlock();
        };
        if (!spin_until(done_or_alerted, kCallerFirstSpin)) sleep_until(done_or_alerted);
        if (!spin_until(done, kCallerSpin)) sleep_until(done);
        return finish();
    }
    // A waiting worker counts as a sleeper of its own pool, so that new jobs there wake it: when
    // every worker of a pool waits on another pool, only they can run that pool's jobs.
    {
        std::unique_lock<std::mutex> own_lk(own->m);
        while (!j.done.load(std::memory_order_relaxed)) {
            if (own->head) serve_head(*own, own_lk);
            else sleep_on(*own, own_lk);
        }
    }
    return finish();
}

void forget_pools_after_fork() {
    g_generation.fetch_add(1, std::memory_order_relaxed);
    t_core = nullptr;
    // The child has no watcher until it builds a pool; a waker the fork interrupted never ends here.
    g_watcher.store(nullptr);
    g_waking.store(0);
}

uint64_t thread_count(const Pool& pool) { return pool.threads(); }

PoolHandle inline_pool() {
    // Made when the module is loaded, never freed: handing it out allocates nothing.
    static PoolHandle& pool = *new PoolHandle([] {
        auto core = std::make_shared<PoolCore>();
        core->threads = 1;
        core->inline_only = true;
        return std::make_shared<Pool>(core);
    }());
    return pool;
}

namespace {
const PoolHandle g_inline_made = inline_pool();
}  // namespace

}  // namespace brontel::pool
