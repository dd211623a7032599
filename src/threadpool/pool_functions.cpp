#include "threadpool/pool_functions.h"

#include <algorithm>

#include "threadpool/global.h"
#include "threadpool/thresholds.h"

namespace brontel::pool {

// A new pool every time, also for an unchanged count; the old one ends once nothing uses it.
Status set_num_threads(uint64_t num_threads) {
    uint64_t n = num_threads == 0 ? default_thread_count() : std::min(num_threads, available_parallelism());
    BR_TRY(install_global_pool(n));
    return {};
}

Result<uint64_t> get_num_threads() {
    if (uint64_t n = current_thread_count()) return n;
    BR_TRY(global_pool());
    // No pool could be made: the count the next one will have.
    if (uint64_t n = current_thread_count()) return n;
    return default_thread_count();
}

uint64_t get_num_cpus() { return available_parallelism(); }

Result<PyObject*> get_parallel_thresholds() {
    PyObject* d = PyDict_New();
    if (!d) return take_current_error();
    static const char* const names[] = {"cheap", "medium", "expensive"};
    for (int i = 0; i < 3; ++i) {
        PyObject* v = PyLong_FromUnsignedLongLong(stored_threshold((Cost)i));
        int rc = v ? PyDict_SetItemString(d, names[i], v) : -1;
        Py_XDECREF(v);
        if (rc < 0) {
            Py_DECREF(d);
            return take_current_error();
        }
    }
    return d;
}

// Values are stored one by one: a 0 fails after the fields before it have been stored.
Status set_parallel_thresholds(std::optional<uint64_t> cheap, std::optional<uint64_t> medium,
                               std::optional<uint64_t> expensive) {
    const std::pair<Cost, const std::optional<uint64_t>*> fields[] = {
        {Cost::cheap, &cheap}, {Cost::medium, &medium}, {Cost::expensive, &expensive}};
    // The Chinese texts are the module's own published messages, kept word for word: not to be translated.
    static const char* const zero_texts[] = {"cheap 阈值必须 >= 1", "medium 阈值必须 >= 1", "expensive 阈值必须 >= 1"};
    for (const auto& [cost, value] : fields) {
        if (!*value) continue;
        if (**value == 0) return value_error(zero_texts[(int)cost]);
        store_threshold(cost, **value);
    }
    return {};
}

}  // namespace brontel::pool
