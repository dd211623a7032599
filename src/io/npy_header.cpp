// The header of an NPY stream read as what it is: the text of a Python dict literal, read by the
// rules NumPy reads it with (a literal, then its checks). The literal forms read are the ones a
// header can hold: strings (one or more adjacent ones, optionally prefixed u), integers (decimal,
// 0x, 0o, 0b, underscores between digits, an optional sign), True, False, None, tuples and lists;
// space, tab, form feed and line ends between them. Anything else (escape sequences, triple quotes,
// comments, floats, sets, nested dicts) is refused: NumPy would refuse it too wherever it could
// stand in a valid header, or it is a form no writer produces. A Python-2 long ("2L") counts as its
// number in versions 1.0 and 2.0, which such writers used, as NumPy counts it.
#include <algorithm>
#include <string>
#include <vector>

#include "io/npy.h"

namespace brontel::io {

namespace {

constexpr int kMaxDepth = 64;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r'; }
// A character that continues a name or a number (any byte of a non-ASCII character counts).
bool is_word_char(char c) {
    const unsigned char u = (unsigned char)c;
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The bytes shown in a message: printable ASCII as it is, other bytes as \xNN; long texts cut.
std::string shown(std::string_view t, size_t limit = 80) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < t.size() && k < limit; ++k) {
        const unsigned char c = (unsigned char)t[k];
        if (c >= 0x20 && c < 0x7F) out += (char)c;
        else out.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
    }
    if (t.size() > limit) out += "...";
    return out;
}

struct Value {
    enum class Kind : unsigned char { Str, Int, Bool, None, Tuple, List, Dict };
    Kind kind = Kind::None;
    std::string str;                             // Str: its characters
    uint64_t magnitude = 0;                      // Int (saturated), Bool (0 or 1)
    bool negative = false;                       // Int: a "-" before a non-zero magnitude
    std::vector<Value> items;                    // Tuple, List; Dict: key, value, key, value ...
    std::string_view text;                       // as written
};

class Reader {
public:
    Reader(std::string_view s, bool python2_longs) : s_(s), longs_(python2_longs) {}

    // The whole header: blanks, one dict, then nothing but white space.
    bool header(Value& v) {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
        if (i_ >= s_.size() || s_[i_] != '{') return fail("the header is not a dictionary");
        if (!sequence(v, '}', 0)) return false;
        // White space may follow, but no blanks after its last line break: Python takes them for
        // an indented line.
        const size_t end = i_;
        while (i_ < s_.size() && is_space(s_[i_])) ++i_;
        if (i_ < s_.size()) return fail("unexpected text after the dictionary");
        const size_t brk = s_.find_last_of("\r\n");
        if (brk != std::string_view::npos && brk >= end && brk + 1 < s_.size())
            return fail("blanks after the header's last line break");
        return true;
    }
    // "<why> at character <k>".
    std::string failure() const { return why_ + " at character " + std::to_string(at_); }

private:
    bool fail(std::string why) {
        why_ = std::move(why);
        at_ = i_;
        return false;
    }
    void blanks() {
        while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    }
    char peek(size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    bool string_start() const {
        const char c = peek();
        return c == '\'' || c == '"' || ((c == 'u' || c == 'U') && (peek(1) == '\'' || peek(1) == '"'));
    }

    bool value(Value& v, int depth) {
        blanks();
        const size_t start = i_;
        bool ok;
        const char c = peek();
        if (depth >= kMaxDepth) return fail("values nested too deeply");
        if (i_ >= s_.size()) return fail("the header ends inside a value");
        if (string_start()) ok = string(v);
        else if (c == '(') ok = sequence(v, ')', depth + 1);
        else if (c == '[') ok = sequence(v, ']', depth + 1);
        else if (c == '{') return fail("a dictionary inside the dictionary");
        else if (c == '+' || c == '-' || (c >= '0' && c <= '9')) ok = number(v);
        else ok = word(v);
        if (ok && v.text.empty()) v.text = s_.substr(start, i_ - start);
        return ok;
    }

    // One or more adjacent string literals, joined.
    bool string(Value& v) {
        v.kind = Value::Kind::Str;
        do {
            if (peek() == 'u' || peek() == 'U') ++i_;
            const char q = s_[i_];
            if (peek(1) == q && peek(2) == q) return fail("a triple-quoted string");
            const size_t open = i_++;
            for (;;) {
                if (i_ >= s_.size()) {
                    i_ = open;
                    return fail("a string without its closing quote");
                }
                const char c = s_[i_];
                if (c == q) break;
                if (c == '\\') return fail("an escape sequence in a string");
                if (c == '\n' || c == '\r' || c == '\0') return fail("a string without its closing quote");
                v.str += c;
                ++i_;
            }
            ++i_;
            const size_t after = i_;
            blanks();
            if (!string_start()) i_ = after;
        } while (string_start());
        return true;
    }

    bool number(Value& v) {
        v.kind = Value::Kind::Int;
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = s_[i_++] == '-';
            blanks();
            if (!(peek() >= '0' && peek() <= '9')) return fail("a sign that is not before a number");
        }
        int base = 10;
        if (peek() == '0' && (peek(1) | 0x20) == 'x') base = 16;
        else if (peek() == '0' && (peek(1) | 0x20) == 'o') base = 8;
        else if (peek() == '0' && (peek(1) | 0x20) == 'b') base = 2;
        uint64_t m = 0;
        bool big = false;
        auto take = [&](int d) {
            big = big || __builtin_mul_overflow(m, (uint64_t)base, &m) || __builtin_add_overflow(m, (uint64_t)d, &m);
        };
        if (base != 10) {
            i_ += 2;
            bool any = false;
            for (;;) {
                const size_t k = peek() == '_' ? 1 : 0;
                const int d = digit_value(peek(k));
                if (d >= base) break;
                take(d);
                i_ += k + 1;
                any = true;
            }
            if (!any) return fail("a number without digits");
        } else if (peek() == '0') {
            // Zeros only: Python refuses a decimal integer with a leading zero.
            ++i_;
            while (peek() == '0' || (peek() == '_' && peek(1) == '0')) i_ += peek() == '_' ? 2 : 1;
            if ((peek() >= '1' && peek() <= '9') || (peek() == '_' && peek(1) >= '0' && peek(1) <= '9'))
                return fail("an integer with a leading zero");
        } else {
            for (;;) {
                const size_t k = peek() == '_' ? 1 : 0;
                const char c = peek(k);
                if (!(c >= '0' && c <= '9')) break;
                take(c - '0');
                i_ += k + 1;
            }
        }
        v.text = {};
        // "2L", "2 L": a Python-2 long, in the versions whose writers could write one.
        size_t k = i_;
        while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t' || s_[k] == '\f')) ++k;
        if (longs_ && k < s_.size() && s_[k] == 'L' && !(k + 1 < s_.size() && is_word_char(s_[k + 1]))) i_ = k + 1;
        else if (peek() == '.' || is_word_char(peek())) return fail("a number that is not an integer");
        v.magnitude = big ? UINT64_MAX : m;
        v.negative = negative && (big || m != 0);
        return true;
    }

    bool word(Value& v) {
        const size_t start = i_;
        while (i_ < s_.size() && is_word_char(s_[i_])) ++i_;
        const std::string_view w = s_.substr(start, i_ - start);
        if (w == "True" || w == "False") {
            v.kind = Value::Kind::Bool;
            v.magnitude = w == "True";
            return true;
        }
        if (w == "None") {
            v.kind = Value::Kind::None;
            return true;
        }
        i_ = start;
        return fail(w.empty() ? "unexpected character '" + shown(s_.substr(i_, 1)) + "'"
                              : "a name that is not a value, '" + shown(w) + "'");
    }

    // (...), [...] or {...}, whose opening character is at i_. A parenthesis around one value
    // without a comma is that value itself.
    bool sequence(Value& v, char close, int depth) {
        const size_t start = i_++;
        const bool dict = close == '}';
        v.kind = close == ')' ? Value::Kind::Tuple : close == ']' ? Value::Kind::List : Value::Kind::Dict;
        bool comma = false;
        for (;;) {
            blanks();
            if (peek() == close) break;
            Value item;
            if (!value(item, depth)) return false;
            if (dict) {
                blanks();
                if (peek() != ':') return fail("a key without ':' and a value");
                ++i_;
                v.items.push_back(std::move(item));
                item = Value();
                if (!value(item, depth)) return false;
            }
            v.items.push_back(std::move(item));
            blanks();
            if (peek() == ',') {
                ++i_;
                comma = true;
                continue;
            }
            if (peek() != close) return fail(i_ >= s_.size() ? std::string("the header ends inside a value")
                                                              : "unexpected character '" + shown(s_.substr(i_, 1)) + "'");
        }
        ++i_;
        if (close == ')' && v.items.size() == 1 && !comma) {
            Value inner = std::move(v.items[0]);
            v = std::move(inner);
            return true;
        }
        v.text = s_.substr(start, i_ - start);
        return true;
    }

    std::string_view s_;
    bool longs_;
    size_t i_ = 0;
    std::string why_;
    size_t at_ = 0;
};

IoError header_error(std::string text, std::string_view member) {
    if (!member.empty()) text.append(" in member '").append(member).append("'");
    return format_error(std::move(text));
}

}  // namespace

IoError npy_descr_error(std::string_view text, std::string_view member) {
    std::string t = "Unsupported .npy element type ";
    // A typestr is ASCII; other bytes are shown escaped, so the message stays valid text.
    if (text.empty()) t += "that is not a typestr";
    else t.append(1, '\'').append(shown(text, text.size())).append(1, '\'');
    if (!member.empty()) t.append(" in member '").append(member).append("'");
    t += " (booleans, integers, float32, float64, complex64 and complex128 are read)";
    return format_error(std::move(t));
}

bool parse_npy_header(std::string_view text, bool python2_longs, NpyHeader& out, IoError& err,
                      std::string_view member) {
    Reader r(text, python2_longs);
    Value dict;
    if (!r.header(dict)) {
        err = header_error("Cannot parse the .npy header: " + r.failure(), member);
        return false;
    }
    // The last of duplicate keys holds, as in a Python dict.
    const Value *descr = nullptr, *fortran = nullptr, *shape = nullptr;
    std::vector<std::string> keys;
    bool other = false;
    for (size_t k = 0; k < dict.items.size(); k += 2) {
        const Value& key = dict.items[k];
        const Value* v = &dict.items[k + 1];
        std::string name;
        if (key.kind == Value::Kind::Str) name.append(1, '\'').append(shown(key.str)).append(1, '\'');
        else name = shown(key.text);
        if (std::find(keys.begin(), keys.end(), name) == keys.end()) keys.push_back(name);
        if (key.kind != Value::Kind::Str) other = true;
        else if (key.str == "descr") descr = v;
        else if (key.str == "fortran_order") fortran = v;
        else if (key.str == "shape") shape = v;
        else other = true;
    }
    if (other || !descr || !fortran || !shape) {
        std::sort(keys.begin(), keys.end());
        std::string list;
        for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
        err = header_error("The .npy header does not hold exactly the keys 'descr', 'fortran_order' and 'shape': [" +
                               list + "]",
                           member);
        return false;
    }
    bool shape_ok = shape->kind == Value::Kind::Tuple;
    std::vector<uint64_t> dims;
    if (shape_ok)
        for (const Value& d : shape->items) {
            shape_ok = shape_ok && d.kind == Value::Kind::Int && !d.negative;
            dims.push_back(d.magnitude);
        }
    if (!shape_ok) {
        err = header_error("The .npy header's shape is not a tuple of non-negative integers: " + shown(shape->text),
                           member);
        return false;
    }
    if (fortran->kind != Value::Kind::Bool) {
        err = header_error("The .npy header's fortran_order is not True or False: " + shown(fortran->text), member);
        return false;
    }
    std::string typestr;
    std::optional<buffer::TypeStr> t;
    if (descr->kind == Value::Kind::Str) {
        typestr = descr->str;
        t = parse_npy_descr(typestr);
    }
    if (!t) {
        err = npy_descr_error(typestr, member);
        return false;
    }
    out.dims = dims.empty() ? std::nullopt : std::optional<std::vector<uint64_t>>(std::move(dims));
    out.fortran_order = fortran->magnitude != 0;
    out.element = *t;
    return true;
}

}  // namespace brontel::io
