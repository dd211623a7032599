// Storage of array elements. Blocks are 64-byte aligned. Blocks below 64 KiB come from malloc;
// blocks from 64 KiB to 2 MiB are mapped by the module and kept for reuse when freed (up to 32 MiB,
// core/mid_blocks.h); large blocks are 2 MiB aligned, asked to be backed by transparent huge
// pages, and kept in a small cache when freed, because page faults rather than arithmetic dominate
// the cost of fresh arrays. Both caches give memory back: a large request the cache cannot serve
// first releases as much as it asks for, blocks idle for a second go back, and a mapping that
// fails is retried once with the caches emptied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace brontel {

// The most the large-block cache keeps for reuse; larger blocks always come fresh from the system.
inline constexpr size_t kStorageCacheBytes = size_t(256) << 20;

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
