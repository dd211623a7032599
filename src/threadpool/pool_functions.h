// Module functions of the thread pool: thread count and parallel thresholds.
#pragma once

#include <optional>

#include "core/binding/binding.h"

namespace brontel::pool {

Status set_num_threads(uint64_t num_threads);
Result<uint64_t> get_num_threads();
uint64_t get_num_cpus();
Result<PyObject*> get_parallel_thresholds();
Status set_parallel_thresholds(std::optional<uint64_t> cheap, std::optional<uint64_t> medium,
                               std::optional<uint64_t> expensive);

}  // namespace brontel::pool
