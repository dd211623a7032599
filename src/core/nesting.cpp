#include "core/nesting.h"

#include <pthread.h>

#include <algorithm>

namespace brontel {
namespace {

// Room kept free below the deepest level: the interpreter's own calls made from that level (a
// tolist method, a float conversion) need C stack too.
uintptr_t compute_floor() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0;
    uintptr_t floor = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr)
        floor = (uintptr_t)addr + std::min<size_t>(size / 8, size_t(128) << 10);
    pthread_attr_destroy(&attr);
    return floor;
}

}  // namespace

uintptr_t stack_floor() {
    static thread_local const uintptr_t floor = compute_floor();
    return floor;
}

}  // namespace brontel
