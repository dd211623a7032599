#include "core/record/fork_locks.h"

#include <mutex>

namespace brontel {
namespace {

// Guards the list itself; held from prepare to parent/child, so no registration races a fork.
constinit std::mutex g_list_mu;
constinit ForkLock* g_head = nullptr;
constinit ForkLock* g_tail = nullptr;

}  // namespace

ForkLock::ForkLock(void* m, Op lock, Op unlock, Op remake) : m_(m), lock_(lock), unlock_(unlock), remake_(remake) {
    std::lock_guard<std::mutex> g(g_list_mu);
    (g_tail ? g_tail->next_ : g_head) = this;
    g_tail = this;
}

void fork_locks_prepare() {
    g_list_mu.lock();
    for (ForkLock* l = g_head; l; l = l->next_) l->lock_(l->m_);
}

void fork_locks_parent() {
    for (ForkLock* l = g_head; l; l = l->next_) l->unlock_(l->m_);
    g_list_mu.unlock();
}

void fork_locks_child() {
    for (ForkLock* l = g_head; l; l = l->next_) l->remake_(l->m_);
    new (&g_list_mu) std::mutex;
}

}  // namespace brontel
