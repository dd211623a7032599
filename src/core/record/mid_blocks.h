// Blocks of 64 KiB up to 2 MiB, kept for reuse by the storage allocator (core/record/alloc.cpp).
//
// Below 2 MiB the C library's malloc serves from its heap, and when two such blocks are freed
// together it hands the free top of the heap back to the system: the next call faults every page
// in again, each one cleared by the system, which costs more than the arithmetic on the elements.
// These blocks are mapped by the module itself and freed ones kept, most recent first, in size
// classes of eight per doubling, up to kMidCacheBytes in all. Blocks unused for kIdleNs go back;
// so do all of them on storage_trim(). The large-block cache's lock guards them too, and nothing
// is unmapped while it is held.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace brontel::mid_blocks {

inline constexpr size_t kMinBytes = size_t(64) << 10;  // smaller blocks come from malloc
inline constexpr size_t kEndBytes = size_t(2) << 20;   // from here on, the large-block cache
inline constexpr size_t kMidCacheBytes = size_t(32) << 20;

// A block of at least `bytes` (kMinBytes <= bytes < kEndBytes), 4096-byte aligned, or nullptr.
void* take(size_t bytes, bool zeroed);
// `bytes` as given to take(). True when the block is kept and no other was: a block is now due
// to go back at some time where none was (the caller wakes whoever keeps that time).
bool give(void* p, size_t bytes);
// Returns every kept block to the system.
void trim();
// Returns the blocks unused for a second; cheap to call when none is due.
void release_idle();
// The time (coarse monotonic nanoseconds) from which some kept block may be idle long enough to go
// back; UINT64_MAX when none is kept. Read without the lock by the small-block path.
extern std::atomic<uint64_t> g_release_due;
uint64_t now_ns();

// A kept block of either cache is poisoned for AddressSanitizer until it is handed out again or
// unmapped, so a use after free of element storage is still caught although the block stays mapped.
inline void poison_kept(void* p, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p, (void)bytes;
#endif
}
// Before a kept block is handed out, or unmapped (the range may be mapped again by anyone).
inline void unpoison_kept(void* p, size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p, (void)bytes;
#endif
}

}  // namespace brontel::mid_blocks
