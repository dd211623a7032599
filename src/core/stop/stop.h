// Stopping long work on a signal (Ctrl-C). One flag per call, read between blocks: by the pool's
// workers before each piece, by long loops inside a piece, and by long serial loops on the calling
// thread. The flag is raised by the calling thread, the only one that runs signal handlers: while
// it waits for the pool it wakes every kWaitWakeNs to ask, and while it works itself
// stop_requested() asks for it (at most every kPollInterval). A handler's exception is kept by that
// thread and raised by the binding layer in place of ErrorValue::stopped(), the error stopped work
// returns.
//
// This folder stands below the binding layer and the pool and knows neither: the binding installs
// its question to the interpreter in g_handler_check (core/binding/binding.cpp), the pool reads the
// slot t_stop of its workers and callers (threadpool/pool.cpp). The names keep the pool's namespace,
// where the flag was first read.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/errors/error.h"

namespace brontel::pool {

struct StopState {
    std::atomic<bool> raised{false};
    int64_t next_poll_ns = 0;  // the calling thread's, on the coarse clock; 0 before its first question
};

namespace detail {
struct StopSlot {
    StopState* state = nullptr;  // the flag the work on this thread reads, else null
    bool polls = false;          // this is the calling thread: it runs pending handlers itself
};
inline thread_local StopSlot t_stop;
bool poll(StopState& s);
}  // namespace detail

// Long work asks this between its blocks (each some milliseconds at most): true once its call is
// to stop, and from then on. The work may then end early, leaving its output in any state (never
// reading what it left out of bounds); its caller returns ErrorValue::stopped(). Work outside a
// pool piece and outside a StopScope is never stopped.
inline bool stop_requested() {
    const detail::StopSlot& t = detail::t_stop;
    if (!t.state) return false;
    if (t.state->raised.load(std::memory_order_relaxed)) return true;
    return t.polls && detail::poll(*t.state);
}

// Makes long serial work of the calling thread stoppable for its lifetime: stop_requested() then
// runs the pending signal handlers at most every kPollInterval. Inside a pool piece or another
// scope it changes nothing (that flag stays the one read).
class StopScope {
public:
    StopScope() {
        if (!detail::t_stop.state) {
            detail::t_stop = {&own_, true};
            installed_ = true;
        }
    }
    ~StopScope() {
        if (installed_) detail::t_stop = {};
    }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;
    // The body's result once its work ended: the stop's error when it was stopped.
    Status status() const {
        if (stop_requested_flag()) return ErrorValue::stopped();
        return {};
    }

private:
    bool stop_requested_flag() const { return detail::t_stop.state && detail::t_stop.state->raised.load(std::memory_order_relaxed); }
    StopState own_;
    bool installed_ = false;
};

// How often the calling thread runs the pending handlers while it works or waits.
inline constexpr int64_t kPollIntervalNs = 20'000'000;
// How often a calling thread waiting for its pool job wakes to ask: a little more than the
// interval, so each wake finds it passed.
inline constexpr int64_t kWaitWakeNs = kPollIntervalNs + 5'000'000;

// Set by the binding layer when the module is loaded (a static initializer of
// core/binding/binding.cpp, which stands above this folder): runs the pending signal handlers if
// this thread is the one that runs them, with the interpreter lock as the call holds it; true when
// one raised (its exception kept by keep_handler_exception). Null where no interpreter is (the
// pool's native checks), and then nothing is ever stopped.
using HandlerCheck = bool (*)();
inline std::atomic<HandlerCheck> g_handler_check{nullptr};

}  // namespace brontel::pool
