// Seeds: the process-wide seed, the per-thread engines of the random submodule, child engines
// and operating-system entropy.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/errors/error.h"
#include "random/engine.h"

namespace brontel::random {

// One 64-bit value of operating-system entropy, read afresh (getrandom, else /dev/urandom).
// OSError "could not read operating-system entropy: <message> (os error N)".
Result<uint64_t> draw_os_seed();

// The process seed, set from the operating system on first use when `seed` has not set it.
Result<uint64_t> global_seed_get_or_init();
// Sets the process seed to v when it is still unset.
void global_seed_set_if_unset(uint64_t v);

// The calling thread's number: 1, 2, ... in order of first use, never reused.
uint64_t thread_number();
uint64_t siphash13_u64(uint64_t n);

// The calling thread's engine, made on first use from the process seed and the thread number.
Result<RandomEngine*> thread_engine();
// Replaces the calling thread's engine by the one seeded from v.
void reseed_thread_engine(uint64_t v);

// The lock of every object's engine. Taken with the interpreter lock held, for one value or one
// batch of values, never while another of the module's locks is held.
extern std::mutex g_engine_mu;

// A new engine seeded from one value of `e` (drawn under the engine lock).
RandomEngine child_engine(RandomEngine& e);

}  // namespace brontel::random
