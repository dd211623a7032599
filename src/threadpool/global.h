// The slot that holds the process-wide pool, and its replacement by set_num_threads and
// parallel_context.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "threadpool/pool.h"

namespace brontel::pool {

// Thread count of the current pool; 0 before the first pool is made. Read without a lock.
uint64_t current_thread_count();

// Builds a pool of n threads (0 counts as 1; capped at the available parallelism), without
// holding the slot's lock, then makes it the current pool. On failure the current pool stays.
Result<PoolHandle> install_global_pool(uint64_t n);

// KALVANI_NUM_THREADS capped at the available parallelism; the available parallelism when the
// variable is unset, unusable or 0. Read at every call.
uint64_t default_thread_count();
// The variable's grammar: one optional leading "+", then ASCII digits only, value below 2^64.
std::optional<uint64_t> parse_thread_count(std::string_view text);

// The current pool and its count, as parallel_context saves and puts them back.
struct PoolRecord {
    PoolHandle pool;
    uint64_t threads = 0;
};
PoolRecord current_pool_record();
// Makes the record's pool current again; the replaced handle is dropped.
void restore_pool_record(PoolRecord record);

}  // namespace brontel::pool
