// parallel_context: switches the whole process to a pool of its own size when it is made, and
// puts back the pool it found when it is exited.
#include <algorithm>

#include "core/binding/binding.h"
#include "threadpool/global.h"
#include "threadpool/pool.h"

namespace brontel {
namespace {

struct ContextState {
    uint64_t num_threads = 0;
    pool::PoolHandle saved_pool;  // empty once __exit__ has put it back
    uint64_t saved_thread_count = 0;
};

Result<ContextState> make_context(uint64_t num_threads) {
    BR_TRY(pool::global_pool());  // the pool to save must exist
    pool::PoolRecord saved = pool::current_pool_record();
    uint64_t n = num_threads == 0 ? pool::default_thread_count()
                                  : std::min(num_threads, pool::available_parallelism());
    BR_TRY(pool::install_global_pool(n));
    return ContextState{n, std::move(saved.pool), saved.threads};
}

// Installs nothing: the pool was installed when the object was made.
uint64_t enter_context(const ContextState& self) { return self.num_threads; }

// Restores by record, not by stack: the pool that was current when this object was made.
bool exit_context(ContextState& self, PyObject*, PyObject*, PyObject*) {
    if (self.saved_pool) pool::restore_pool_record({std::move(self.saved_pool), self.saved_thread_count});
    self.saved_pool = nullptr;
    return false;
}

FnSpec spec_new{"__new__(num_threads=0)", "", "parallel_context"};
FnSpec spec_exit{"__exit__($self, _exc_type, _exc_val, _exc_tb)", "", "parallel_context"};

PyMethodDef context_methods[] = {
    {"__enter__", (PyCFunction)method_noargs_entry<enter_context>, METH_NOARGS, "__enter__($self)\n--\n\n"},
    {"__exit__", (PyCFunction)(void (*)())method_entry<exit_context, &spec_exit>, METH_FASTCALL | METH_KEYWORDS,
     "__exit__($self, _exc_type, _exc_val, _exc_tb)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot* context_slots() {
    static PyType_Slot slots[] = {
        {Py_tp_new, (void*)ctor_entry<ContextState, make_context, &spec_new>},
        {Py_tp_dealloc, (void*)box_dealloc<ContextState>},
        {Py_tp_methods, (void*)context_methods},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

// The Chinese texts are the module's own published docstrings and messages, kept word for word: not to be translated.
extern const ClassDef parallel_context_class = {
    "parallel_context",
    "parallel_context(num_threads=0)\n--\n\n"
    "并行上下文管理器（Python 接口）\n"
    "\n"
    "【使用示例】\n"
    "```python\n"
    "import kalvani as np\n"
    "with np.parallel_context(num_threads=4):\n"
    "    result = np.dot(large_matrix1, large_matrix2)\n"
    "# 自动恢复原线程数\n"
    "```",
    sizeof(PyBox<ContextState>), context_slots, true};

}  // namespace brontel
