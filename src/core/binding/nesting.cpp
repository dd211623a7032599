#include "core/binding/nesting.h"

#include <pthread.h>

#include <algorithm>

namespace brontel {
namespace {

struct StackBounds {
    uintptr_t low = 0;    // the stack's lowest address (it grows down towards it)
    uintptr_t floor = 0;  // frames below this are too deep; 0 when the extent is unknown
};

// Room kept free below the deepest level: the interpreter's own calls made from that level (a
// tolist method, a float conversion) need C stack too.
StackBounds read_bounds() {
    StackBounds b;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
        b.low = (uintptr_t)addr;
        b.floor = b.low + std::min<size_t>(size / 8, size_t(128) << 10);
    }
    pthread_attr_destroy(&attr);
    return b;
}

}  // namespace

bool stack_nearly_exhausted(uintptr_t frame) {
    static thread_local const StackBounds bounds = read_bounds();
    return frame < bounds.floor && frame >= bounds.low;
}

}  // namespace brontel
