// Parsed text signatures: the single source of parameter names and defaults of every entry point.
#pragma once

#include <Python.h>

#include <string>

#include "core/errors/error.h"

namespace brontel {

enum class DefaultKind : unsigned char { Required, None, Literal, Ellipsis };

struct ParamSpec {
    std::string name;
    PyObject* name_obj = nullptr;  // interned str, lives for the process
    DefaultKind kind = DefaultKind::Required;
    PyObject* literal = nullptr;  // DefaultKind::Literal: the default as a Python object
};

constexpr int kMaxParams = 12;

// One record per entry point. `sig` is the text signature, e.g. "eye(n, m=None, k=0)";
// `cls` names the class of a method or constructor (nullptr for module functions).
struct FnSpec {
    const char* sig;
    const char* desc = "";
    const char* cls = nullptr;

    // Filled by prepare().
    bool ready = false;
    std::string name;   // Python name ("__new__" for constructors)
    std::string label;  // "<fn>()" or "<Class>.<fn>()" for error messages
    std::string doc;    // sig "\n--\n\n" desc
    ParamSpec params[kMaxParams];
    int n_positional = 0;  // named positional parameters
    int n_required = 0;    // leading positional parameters without default
    int n_kwonly = 0;      // keyword-only parameters (after *args)
    bool varargs = false;
};

// Parses the signature once (interpreter lock held). Idempotent.
Status prepare(FnSpec& spec);

}  // namespace brontel
