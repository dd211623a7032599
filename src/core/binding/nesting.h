// Guard for one level of recursion over Python data (nested lists, tolist results, array axes).
// Self-referencing or very deep data must end in RecursionError, never in a stack overflow: the
// interpreter's own limit applies, a fixed cap bounds the depth when that limit is raised, and
// the room left on the calling thread's C stack is checked too, because threads may be given
// small stacks (threading.stack_size) on which even the interpreter's default limit is too deep.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "core/errors/error.h"

namespace brontel {

// Whether the calling thread's stack is too close to its end for one more level. A frame outside
// the thread's own stack (code run on a stack of its own making) is not judged.
bool stack_nearly_exhausted(uintptr_t frame);

// Thrown by recursions over array axes that run without Python calls (the text layout); the
// binding layer raises it as RecursionError.
struct RecursionLimitExceeded : std::exception {
    const char* what() const noexcept override { return "maximum recursion depth exceeded"; }
};
inline void check_stack_depth() {
    if (stack_nearly_exhausted((uintptr_t)__builtin_frame_address(0))) throw RecursionLimitExceeded();
}

class NestingGuard {
public:
    NestingGuard() = default;
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    ~NestingGuard() {
        if (entered_) {
            --depth_;
            Py_LeaveRecursiveCall();
        }
    }

    // Interpreter lock held.
    Status enter(const char* where) {
        // Python 3.12 and later count C recursion apart from sys.getrecursionlimit(), so the
        // nesting is held to that limit here too, as earlier releases hold it.
        const int limit = std::min(kMaxDepth, Py_GetRecursionLimit());
        if (depth_ >= limit || stack_nearly_exhausted((uintptr_t)__builtin_frame_address(0)))
            return ErrorValue(PyExc_RecursionError, std::string("maximum recursion depth exceeded") + where);
        if (Py_EnterRecursiveCall(where)) return take_current_error();
        ++depth_;
        entered_ = true;
        return {};
    }

private:
    static constexpr int kMaxDepth = 4000;
    static inline thread_local int depth_ = 0;
    bool entered_ = false;
};

}  // namespace brontel
