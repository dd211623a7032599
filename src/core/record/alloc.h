// Storage of array elements. Blocks are 64-byte aligned. Blocks below 64 KiB come from malloc;
// blocks from 64 KiB to 2 MiB are mapped by the module and kept for reuse when freed (up to 32 MiB,
// core/record/mid_blocks.h); large blocks are 2 MiB aligned, asked to be backed by transparent huge
// pages, and kept in a small cache when freed, because page faults rather than arithmetic dominate
// the cost of fresh arrays. Both caches give memory back: a large request the cache cannot serve
// first releases as much as it asks for, blocks unused for a second go back (see KeptStorageHooks
// for who notices), and a mapping that fails is retried once with the caches emptied.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace brontel {

// The large-block cache keeps up to this much, or up to the most large storage the program held at
// once over the last second or two where that is more (alloc.cpp); a block larger than this always
// goes back to the system when freed.
inline constexpr size_t kStorageCacheBytes = size_t(256) << 20;

// A kept block (either cache) unused this long goes back to the system.
inline constexpr uint64_t kIdleNs = 1'000'000'000;

// How kept blocks go back while the process is idle. Every allocation or free of a kept size
// releases the blocks that are due, and the small-block path looks now and then; without any call,
// an idle worker of the pool keeps the time (threadpool/pool.cpp). The two sides meet through these
// pointers, each set by its side during static initialisation, so that a program linking one side
// without the other still works (nothing is woken, or nothing is kept).
struct KeptStorageHooks {
    // Set by the allocator. `due`: the coarse monotonic time (nanoseconds, CLOCK_MONOTONIC's scale)
    // from which some kept block may go back; UINT64_MAX when none is kept. `release`: gives back
    // the blocks that are due; takes the caches' lock, so never called with a lock of the module held.
    std::atomic<uint64_t (*)()> due{nullptr};
    std::atomic<void (*)()> release{nullptr};
    // Set by the pool: called after a free made a block due where none was, with no lock of the
    // caches held; takes no lock that the fork handlers take (it may run under one of them).
    std::atomic<void (*)()> wake{nullptr};
};
inline constinit KeptStorageHooks g_kept_storage;

// nullptr when the request cannot be satisfied (size overflow or exhausted memory).
// `zeroed`: every element reads 0.0.
double* storage_alloc(size_t n_elems, bool zeroed);
void storage_free(double* p, size_t n_elems);
// Drops every cached block (returns their memory to the system).
void storage_trim();
// The lock of both block caches, for checks that hold it on purpose (e.g. across a fork).
std::mutex& storage_cache_mutex();

// An owned block of doubles. Move-only.
class Storage {
public:
    Storage() = default;
    Storage(double* p, size_t n) : ptr_(p), len_(n) {}
    Storage(Storage&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)), len_(std::exchange(o.len_, 0)) {}
    Storage& operator=(Storage&& o) noexcept {
        if (this != &o) {
            reset();
            ptr_ = std::exchange(o.ptr_, nullptr);
            len_ = std::exchange(o.len_, 0);
        }
        return *this;
    }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage() { reset(); }

    // An empty Storage with ptr()==nullptr and len>0 means the allocation failed.
    static Storage allocate(size_t n, bool zeroed = false) {
        double* p = storage_alloc(n, zeroed);
        return Storage(p, p ? n : 0);
    }

    double* ptr() const { return ptr_; }
    size_t len() const { return len_; }
    void reset() {
        if (ptr_) storage_free(ptr_, len_);
        ptr_ = nullptr;
        len_ = 0;
    }

private:
    double* ptr_ = nullptr;
    size_t len_ = 0;
};

}  // namespace brontel
