// The one list of the module's own locks, run by the fork handlers (src/threadpool/global.cpp).
//
// fork() copies only the calling thread; a lock that another thread held at that moment stays
// held in the child, and the child's first use of it waits forever. So every mutex the module owns
// (pool slots, the large-block cache, planner caches, random state, file registries) is listed
// here: taken before fork(), released afterwards in the parent, and made anew in the child.
//
// A lock joins the list with one line next to it, a ForkLock naming it:
//
//     std::mutex g_plans_mu;
//     const ForkLock g_plans_fork(g_plans_mu);
//
// The mutex and the ForkLock must live until the process ends (namespace scope, or a member of an
// object that is never destroyed), and be registered before any thread can use the mutex (static
// initialisation does that). Locks are taken in registration order; a registered lock is never
// held while another registered one is taken, so no order between them matters.
#pragma once

#include <new>

namespace brontel {

class ForkLock {
public:
    // M: any mutex with lock() and unlock() whose default constructor makes it unlocked.
    template <class M>
    explicit ForkLock(M& m)
        : ForkLock(&m, [](void* p) { static_cast<M*>(p)->lock(); }, [](void* p) { static_cast<M*>(p)->unlock(); },
                   [](void* p) { new (p) M; }) {}

    ForkLock(const ForkLock&) = delete;
    ForkLock& operator=(const ForkLock&) = delete;

private:
    using Op = void (*)(void*);
    ForkLock(void* m, Op lock, Op unlock, Op remake);
    friend void fork_locks_prepare();
    friend void fork_locks_parent();
    friend void fork_locks_child();

    void* m_;
    Op lock_, unlock_, remake_;
    ForkLock* next_ = nullptr;
};

// The handlers' steps, in pthread_atfork's roles. The child gives every lock a fresh state
// (unlocking there is not reliable: the owning thread does not exist in the child).
void fork_locks_prepare();
void fork_locks_parent();
void fork_locks_child();

}  // namespace brontel
