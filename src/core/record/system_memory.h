// What the machine can hold at most: its memory and swap together. A result known to need more is
// refused before any of it is built, also where the system would promise more than it has
// (overcommit) and the result would only fail, or be killed, once its pages are touched.
#pragma once

#include <sys/sysinfo.h>

#include <cstdint>

namespace brontel {

inline uint64_t read_memory_and_swap() {
    struct sysinfo si;
    if (sysinfo(&si) != 0) return UINT64_MAX;
    uint64_t total = 0;
    if (__builtin_add_overflow((uint64_t)si.totalram, (uint64_t)si.totalswap, &total) ||
        __builtin_mul_overflow(total, (uint64_t)si.mem_unit, &total))
        return UINT64_MAX;
    return total;
}

// Read once: the readers of nested data ask at every row.
inline uint64_t memory_and_swap() {
    static const uint64_t total = read_memory_and_swap();
    return total;
}

}  // namespace brontel
