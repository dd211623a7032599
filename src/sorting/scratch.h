// Scratch buffers of trivially copyable items, taken from the array storage allocator (large
// blocks come from its cache of mapped blocks, so a repeated large sort does not fault its pages
// in again). Allocated on the calling thread before any pooled work starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/record/alloc.h"
#include "core/errors/error.h"

namespace brontel::sorting {

template <class T>
class Scratch {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(double) == 0 && alignof(T) <= 64);

public:
    Scratch() = default;
    // MemoryError when n items cannot be held. Never null, also for no items.
    static Result<Scratch> make(size_t n) {
        Scratch s;
        if (n > SIZE_MAX / sizeof(T)) return scratch_allocation_error(n, sizeof(T));
        s.store_ = Storage::allocate(n * (sizeof(T) / sizeof(double)));
        if (!s.store_.ptr()) return scratch_allocation_error(n, sizeof(T));
        return s;
    }
    T* get() const { return reinterpret_cast<T*>(store_.ptr()); }

private:
    Storage store_;
};

}  // namespace brontel::sorting
