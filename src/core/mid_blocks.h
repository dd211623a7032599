// Blocks of 64 KiB up to 2 MiB, kept for reuse by the storage allocator (core/alloc.cpp).
//
// Below 2 MiB the C library's malloc serves from its heap, and when two such blocks are freed
// together it hands the free top of the heap back to the system: the next call faults every page
// in again, each one cleared by the system, which costs more than the arithmetic on the elements.
// These blocks are mapped by the module itself and freed ones kept, most recent first, in size
// classes of eight per doubling, up to kMidCacheBytes in all. Blocks unused for a second go back;
// so do all of them on storage_trim(). The large-block cache's lock guards them too, and nothing
// is unmapped while it is held.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brontel::mid_blocks {

inline constexpr size_t kMinBytes = size_t(64) << 10;  // smaller blocks come from malloc
inline constexpr size_t kEndBytes = size_t(2) << 20;   // from here on, the large-block cache
inline constexpr size_t kMidCacheBytes = size_t(32) << 20;

// A block of at least `bytes` (kMinBytes <= bytes < kEndBytes), 4096-byte aligned, or nullptr.
void* take(size_t bytes, bool zeroed);
// `bytes` as given to take().
void give(void* p, size_t bytes);
// Returns every kept block to the system.
void trim();
// Returns the blocks unused for a second; cheap to call when none is due.
void release_idle();
// The time (coarse monotonic nanoseconds) from which some kept block may be idle long enough to go
// back; UINT64_MAX when none is kept. Read without the lock by the small-block path.
extern std::atomic<uint64_t> g_release_due;
uint64_t now_ns();

}  // namespace brontel::mid_blocks
