/*
 * Parses an entry point's text signature, such as "eye(n, m=None, k=0)", into its FnSpec: name,
 * error label, docstring and one ParamSpec per parameter. prepare takes the text between the first
 * '(' and the last ')', splits it on commas outside quotes, and uses trim and parse_literal for
 * each item's name and default. Parameters after a '*' item count as keyword-only.
 */
#include "core/binding/signature.h"

#include <string_view>

namespace brontel {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

Result<PyObject*> parse_literal(std::string_view t) {
    PyObject* o = nullptr;
    if (t == "True") {
        o = Py_NewRef(Py_True);
    } else if (t == "False") {
        o = Py_NewRef(Py_False);
    } else if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) {
        o = PyUnicode_FromStringAndSize(t.data() + 1, (Py_ssize_t)t.size() - 2);
    } else {
        std::string s(t);
        // A default holding '.', 'e', 'E' or 'n' is read as a float, so "1e-3" and "0.5" become
        // floats and "10" an int.
        bool is_float = s.find_first_of(".eEn") != std::string::npos;
        if (is_float) {
            PyObject* str = PyUnicode_FromString(s.c_str());
            if (str) {
                o = PyFloat_FromString(str);
                Py_DECREF(str);
            }
        } else {
            o = PyLong_FromString(s.c_str(), nullptr, 10);
        }
    }
    if (!o) return take_current_error();
    return o;
}

}  // namespace

Status prepare(FnSpec& spec) {
    // ready is set only at the end, after every parameter has been read.
    if (spec.ready) return {};
    std::string_view sig = spec.sig;
    // The first '(' and the last ')' bound the parameter list.
    size_t open = sig.find('(');
    size_t close = sig.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return system_error(std::string("malformed signature: ") + spec.sig);
    spec.name = std::string(sig.substr(0, open));
    spec.label = spec.cls ? std::string(spec.cls) + "." + spec.name + "()" : spec.name + "()";
    spec.doc = std::string(sig) + "\n--\n\n" + spec.desc;

    std::string_view body = sig.substr(open + 1, close - open - 1);
    int count = 0;
    bool after_star = false;
    bool seen_default = false;
    while (!trim(body).empty()) {
        // Split on the next top-level comma (defaults never contain commas except in strings).
        size_t cut = std::string_view::npos;
        char quote = 0;
        for (size_t i = 0; i < body.size(); ++i) {
            char c = body[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ',') {
                cut = i;
                break;
            }
        }
        std::string_view item = trim(body.substr(0, cut));
        // With no comma left, the last item has been taken and the emptied body ends the loop.
        body = cut == std::string_view::npos ? std::string_view{} : body.substr(cut + 1);
        if (item.starts_with("$")) continue;  // `$self`: the object a method is bound to, not a parameter
        // A bare '*' or '*args' sets varargs, and every later parameter is counted as
        // keyword-only.
        if (item.starts_with("*")) {
            spec.varargs = true;
            after_star = true;
            continue;
        }
        if (count >= kMaxParams) return system_error(std::string("too many parameters: ") + spec.sig);
        ParamSpec& p = spec.params[count++];
        size_t eq = item.find('=');
        p.name = std::string(trim(item.substr(0, eq)));
        if (eq == std::string_view::npos) {
            p.kind = DefaultKind::Required;
        } else {
            std::string_view def = trim(item.substr(eq + 1));
            if (def == "None") {
                p.kind = DefaultKind::None;
            } else if (def == "...") {
                p.kind = DefaultKind::Ellipsis;
            } else {
                p.kind = DefaultKind::Literal;
                BR_ASSIGN(p.literal, parse_literal(def));
            }
        }
        p.name_obj = PyUnicode_InternFromString(p.name.c_str());
        if (!p.name_obj) return take_current_error();
        if (after_star) {
            ++spec.n_kwonly;
        } else {
            ++spec.n_positional;
            // Only the leading required positionals count: "f(a, b=1, c)" gives n_positional 3 and
            // n_required 1.
            if (p.kind == DefaultKind::Required && !seen_default) ++spec.n_required;
            else seen_default = true;
        }
    }
    spec.ready = true;
    return {};
}

}  // namespace brontel
