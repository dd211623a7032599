// Guard for one level of recursion over Python data (nested lists, tolist results, array axes).
// Self-referencing or very deep data must end in RecursionError, never in a stack overflow: the
// interpreter's own limit applies, and a fixed cap protects the C stack when that limit is raised.
#pragma once

#include <Python.h>

#include "core/error.h"

namespace brontel {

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
        if (depth_ >= kMaxDepth)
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
