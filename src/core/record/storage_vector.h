// std::vector whose items live in array storage: temporaries that grow with the data (positions,
// flattened values, scratch) reuse the storage allocator's kept blocks like results do, so a
// repeated call does not fault their pages in again. Throws ScratchAllocationFailure (a
// std::bad_alloc) with the count when the items cannot be held, which the binding turns into
// MemoryError saying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/record/alloc.h"
#include "core/errors/error.h"

namespace brontel {

template <class T>
struct StorageAllocator {
    static_assert(alignof(T) <= 64, "storage blocks are 64-byte aligned");
    using value_type = T;

    StorageAllocator() noexcept = default;
    template <class U>
    StorageAllocator(const StorageAllocator<U>&) noexcept {}

    static size_t words(size_t n) noexcept { return (n * sizeof(T) + sizeof(double) - 1) / sizeof(double); }

    T* allocate(size_t n) {
        if (n > (SIZE_MAX - sizeof(double)) / sizeof(T)) throw ScratchAllocationFailure(n, sizeof(T));
        double* p = storage_alloc(words(n), false);
        if (!p) throw ScratchAllocationFailure(n, sizeof(T));
        return reinterpret_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { storage_free(reinterpret_cast<double*>(p), words(n)); }

    template <class U>
    bool operator==(const StorageAllocator<U>&) const noexcept { return true; }
};

template <class T>
using StorageVector = std::vector<T, StorageAllocator<T>>;

}  // namespace brontel
