// The header of an NPY stream read as what it is: the text of a Python dict literal, read by the
// rules NumPy reads it with (ast.literal_eval, then its checks): strings with their prefixes,
// escapes, triple quotes and adjacent joining, numbers (integers, floats, imaginary numbers, a sign,
// a real plus or minus an imaginary one), True, False, None, ..., tuples, lists, dicts, sets and
// set(); comments, line continuations and line breaks inside brackets; blank lines before and
// after. A Python-2 long ("2L") counts as its number in versions 1.0 and 2.0, which such writers
// used, and those versions' headers may end with blanks after their last line break (NumPy reads
// them again through Python's tokenizer, which drops them). Named character escapes ("\N{...}")
// are refused.
#include <algorithm>
#include <string>
#include <vector>

#include "io/npy.h"
#include "io/text_reader.h"

namespace brontel::io {

namespace {

// Python's tokenizer refuses brackets nested more than 200 deep.
constexpr int kMaxDepth = 200;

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
    enum class Kind : unsigned char { Str, Bytes, Int, Number, Bool, None, Tuple, List, Dict, Set };
    Kind kind = Kind::None;
    std::string str;                             // Str, Bytes: its characters (Str as UTF-8)
    uint64_t magnitude = 0;                      // Int (saturated), Bool (0 or 1)
    bool negative = false;                       // Int: a "-" before a non-zero magnitude
    std::vector<Value> items;                    // Tuple, List, Set; Dict: key, value, key, value ...
    std::string_view text;                       // as written
    // Whether Python can hash it (a dict's key, a set's item).
    bool hashable() const {
        if (kind == Kind::List || kind == Kind::Dict || kind == Kind::Set) return false;
        for (const Value& v : items)
            if (!v.hashable()) return false;
        return true;
    }
};

// Python's source grammar of a literal, as ast.literal_eval reads it: the tokens (strings with
// their prefixes, escapes and triple quotes, numbers, names), comments, line continuations and
// implicit joining inside brackets, then the literal's forms (a sign before a number, a real number
// plus or minus an imaginary one, set()).
class Reader {
public:
    Reader(std::string_view s, bool python2) : s_(s), py2_(python2) {}

    // The whole header: one dict (in parentheses or not), then only blank lines.
    bool header(Value& v) {
        if (s_.find('\0') != std::string_view::npos) return fail("a NUL byte in the header");
        if (!py2_ && !valid_utf8(s_.data(), s_.size())) return fail("the header is not UTF-8 text");
        // Python strips blanks and tabs before the first line; then blank lines may come, and the
        // first that is not blank starts at its first column.
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
        for (;;) {
            size_t col = 0, k = i_;
            for (; k < s_.size() && (s_[k] == ' ' || s_[k] == '\t' || s_[k] == '\f'); ++k)
                col = s_[k] == '\f' ? 0 : s_[k] == ' ' ? col + 1 : (col / 8 + 1) * 8;
            if (k < s_.size() && s_[k] == '#')
                while (k < s_.size() && s_[k] != '\n' && s_[k] != '\r') ++k;
            if (k < s_.size() && (s_[k] == '\n' || s_[k] == '\r')) {
                i_ = k + 1;
                continue;
            }
            if (k >= s_.size()) return fail("the header is not a dictionary");
            if (col > 0) return fail("an indented header");
            i_ = k;
            break;
        }
        if (!value(v, 0)) return false;
        if (v.kind != Value::Kind::Dict) return fail("the header is not a dictionary");
        // The rest of the line, then blank lines.
        inline_blanks();
        if (i_ < s_.size() && s_[i_] == '\\') return fail("a line continuation after the dictionary");
        if (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') return fail("unexpected text after the dictionary");
        while (i_ < s_.size()) {
            const bool lf = s_[i_] == '\n' || (s_[i_] == '\r' && peek(1) == '\n');
            i_ += s_[i_] == '\r' && peek(1) == '\n' ? 2 : 1;
            size_t col = 0;
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\f'))
                col = s_[i_++] == '\f' ? 0 : 1;
            if (i_ < s_.size() && s_[i_] == '#')
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
            else if (i_ >= s_.size() && col > 0 && !(py2_ && lf))
                // Python takes blanks after the last line break for an indented line; NumPy reads
                // the versions Python 2 wrote again through Python's tokenizer, which drops them
                // after a "\n".
                return fail("blanks after the header's last line break");
            if (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') return fail("unexpected text after the dictionary");
        }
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
    // Blanks, and comments, line breaks and continuations inside brackets.
    bool blanks() {
        for (;;) {
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\f' || s_[i_] == '\n' || s_[i_] == '\r'))
                ++i_;
            if (peek() == '#') {
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
            } else if (peek() == '\\' && (peek(1) == '\n' || peek(1) == '\r')) {
                i_ += 2;
            } else {
                return true;
            }
        }
    }
    // Blanks, comments and continuations outside brackets (a line break ends the literal).
    void inline_blanks() {
        for (;;) {
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\f')) ++i_;
            if (peek() == '#') {
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
            } else if (peek() == '\\' && (peek(1) == '\n' || peek(1) == '\r') && continues(i_ + 1)) {
                i_ += 2;
                if (s_[i_ - 1] == '\r' && peek() == '\n') ++i_;
            } else {
                return;
            }
        }
    }
    // Whether the line after the break at k holds more than blanks (a continuation then joins it).
    bool continues(size_t k) const {
        if (s_[k] == '\r' && k + 1 < s_.size() && s_[k + 1] == '\n') ++k;
        for (++k; k < s_.size(); ++k)
            if (s_[k] != ' ' && s_[k] != '\t' && s_[k] != '\f') return s_[k] != '\n' && s_[k] != '\r';
        return false;
    }
    char peek(size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    // The length of a string prefix and opening quote at i_ (0: none); `raw`, `bytes` set.
    size_t string_start(bool& raw, bool& bytes, bool& formatted) const {
        raw = bytes = formatted = false;
        size_t k = 0;
        while (k < 3 && i_ + k < s_.size()) {
            const char c = (char)(s_[i_ + k] | 0x20);
            if (c == 'r' && !raw) raw = true;
            else if (c == 'b' && !bytes) bytes = true;
            else if (c == 'u' && k == 0) {}
            else if (c == 'f' && !formatted) formatted = true;
            else break;
            ++k;
        }
        const char q = peek(k);
        if (q != '\'' && q != '"') return 0;
        const bool u = k == 1 && (s_[i_] | 0x20) == 'u';
        if ((bytes && formatted) || (u && k != 1) || (k == 2 && !(raw && (bytes || formatted)))) return 0;
        return k + 1;
    }

    bool value(Value& v, int depth) {
        if (!blanks()) return false;
        const size_t start = i_;
        bool ok;
        const char c = peek();
        bool raw, bytes, formatted;
        if (i_ >= s_.size()) return fail("the header ends inside a value");
        if (string_start(raw, bytes, formatted)) ok = strings(v);
        else if (c == '(' || c == '[' || c == '{') ok = depth >= kMaxDepth ? fail("values nested too deeply")
                                                                   : sequence(v, depth + 1);
        else if (c == '+' || c == '-' || (c >= '0' && c <= '9') || (c == '.' && peek(1) >= '0' && peek(1) <= '9'))
            ok = signed_number(v);
        else ok = word(v, depth);
        if (ok && v.text.empty()) v.text = s_.substr(start, i_ - start);
        return ok;
    }

    // One or more adjacent string literals, joined (all text or all bytes).
    bool strings(Value& v) {
        bool first = true;
        for (;;) {
            bool raw, bytes, formatted;
            const size_t open = i_;
            const size_t k = string_start(raw, bytes, formatted);
            if (!k) break;
            if (formatted) return fail("a formatted string");
            const Value::Kind kind = bytes ? Value::Kind::Bytes : Value::Kind::Str;
            if (!first && kind != v.kind) return fail("text and bytes joined");
            v.kind = kind;
            first = false;
            i_ += k - 1;
            const char q = s_[i_];
            const bool triple = peek(1) == q && peek(2) == q;
            i_ += triple ? 3 : 1;
            for (;;) {
                if (i_ >= s_.size()) {
                    i_ = open;
                    return fail("a string without its closing quote");
                }
                const char c = s_[i_];
                if (c == q && (!triple || (peek(1) == q && peek(2) == q))) {
                    i_ += triple ? 3 : 1;
                    break;
                }
                if (c == '\\') {
                    if (!escape(v, raw, bytes)) return false;
                    continue;
                }
                if ((c == '\n' || c == '\r') && !triple) return fail("a string without its closing quote");
                if (bytes && (unsigned char)c >= 0x80) return fail("a character that is not ASCII in bytes");
                if (c == '\r') {
                    // Python reads every line break as "\n".
                    v.str += '\n';
                    i_ += peek(1) == '\n' ? 2 : 1;
                    continue;
                }
                append_char(v, (unsigned char)c);
                ++i_;
            }
            inline_space_in_brackets();
        }
        return true;
    }
    // Between adjacent strings: what `blanks` skips (a caller outside brackets has none to skip
    // past a line break, as the literal would end there).
    void inline_space_in_brackets() {
        const size_t after = i_;
        blanks();
        bool raw, bytes, formatted;
        if (!string_start(raw, bytes, formatted)) i_ = after;
    }
    // A byte of the header as written (a type or a key is ASCII, so a character that is not,
    // Latin-1 or UTF-8, never matches one; a message shows the bytes the header holds).
    void append_char(Value& v, unsigned c) { v.str += (char)c; }
    // A backslash at i_ inside a string.
    bool escape(Value& v, bool raw, bool bytes) {
        const char c = peek(1);
        if (c == '\n' || c == '\r') {
            // A line continuation inside the string: nothing (kept as written in a raw string).
            const size_t n = c == '\r' && peek(2) == '\n' ? 3 : 2;
            if (raw) {
                v.str += '\\';
                v.str += '\n';
            }
            i_ += n;
            return true;
        }
        if (i_ + 1 >= s_.size()) {
            ++i_;
            return true;  // the missing closing quote is found next
        }
        if (raw) {
            // The backslash stays, and the character after it does not end the string.
            v.str += '\\';
            append_char(v, (unsigned char)c);
            i_ += 2;
            return true;
        }
        auto hex = [&](size_t from, size_t n, uint32_t& cp) {
            cp = 0;
            for (size_t k = 0; k < n; ++k) {
                const int d = digit_value(peek(from + k));
                if (d > 15) return false;
                cp = cp * 16 + (uint32_t)d;
            }
            return true;
        };
        static constexpr std::string_view kSimple = "\\'\"abfnrtv", kValues = "\\'\"\a\b\f\n\r\t\v";
        const size_t simple = kSimple.find(c);
        uint32_t cp;
        if (simple != std::string_view::npos) {
            v.str += kValues[simple];
            i_ += 2;
        } else if (c >= '0' && c <= '7') {
            size_t n = 1;
            cp = (uint32_t)(c - '0');
            while (n < 3 && peek(1 + n) >= '0' && peek(1 + n) <= '7') cp = cp * 8 + (uint32_t)(peek(1 + n++) - '0');
            if (bytes) v.str += (char)(cp & 0xFF);
            else put_utf8(v.str, cp);
            i_ += 1 + n;
        } else if (c == 'x') {
            if (!hex(2, 2, cp)) return fail("a \\x escape without two hexadecimal digits");
            if (bytes) v.str += (char)cp;
            else put_utf8(v.str, cp);
            i_ += 4;
        } else if (!bytes && (c == 'u' || c == 'U')) {
            const size_t n = c == 'u' ? 4 : 8;
            if (!hex(2, n, cp) || cp > 0x10FFFF) return fail("a \\u or \\U escape that is not a character");
            put_utf8(v.str, cp);
            i_ += 2 + n;
        } else if (!bytes && c == 'N') {
            return fail("a named character escape");
        } else {
            // Not an escape: both characters stay.
            v.str += '\\';
            ++i_;
        }
        return true;
    }

    bool signed_number(Value& v) {
        bool negative = false, signed_ = false;
        if (peek() == '+' || peek() == '-') {
            negative = s_[i_++] == '-';
            signed_ = true;
            if (!blanks()) return false;
            if (!((peek() >= '0' && peek() <= '9') || (peek() == '.' && peek(1) >= '0' && peek(1) <= '9')))
                return fail("a sign that is not before a number");
        }
        bool imaginary;
        if (!number(v, imaginary)) return false;
        if (v.kind == Value::Kind::Int) v.negative = negative && v.magnitude != 0;
        v.text = {};  // the caller takes the text with its sign
        // A real number plus or minus an imaginary one is a complex literal.
        if (imaginary) return true;
        const size_t after = i_;
        (void)signed_;
        if (!blanks()) return false;
        if (peek() == '+' || peek() == '-') {
            ++i_;
            if (!blanks()) return false;
            if ((peek() >= '0' && peek() <= '9') || (peek() == '.' && peek(1) >= '0' && peek(1) <= '9')) {
                Value right;
                if (!number(right, imaginary)) return false;
                if (!imaginary) return fail("a sum that is not a complex number");
                v = Value();
                v.kind = Value::Kind::Number;
                return true;
            }
            return fail("a sum that is not a complex number");
        }
        i_ = after;
        return true;
    }

    // A number token at i_: an integer (Int), or a float or imaginary number (Number).
    bool number(Value& v, bool& imaginary) {
        imaginary = false;
        v.kind = Value::Kind::Int;
        auto digits = [&](auto is_digit) {
            // digit (["_"] digit)*: false when none, or an "_" not between digits.
            if (!is_digit(peek())) return false;
            ++i_;
            for (;;) {
                if (is_digit(peek())) ++i_;
                else if (peek() == '_' && is_digit(peek(1))) i_ += 2;
                else return peek() != '_';
            }
        };
        auto dec = [](char c) { return c >= '0' && c <= '9'; };
        const size_t start = i_;
        int base = 10;
        if (peek() == '0' && (peek(1) | 0x20) == 'x') base = 16;
        else if (peek() == '0' && (peek(1) | 0x20) == 'o') base = 8;
        else if (peek() == '0' && (peek(1) | 0x20) == 'b') base = 2;
        uint64_t m = 0;
        bool big = false;
        auto take = [&](size_t from, size_t to) {
            for (size_t k = from; k < to; ++k)
                if (s_[k] != '_')
                    big = big || __builtin_mul_overflow(m, (uint64_t)base, &m) ||
                          __builtin_add_overflow(m, (uint64_t)digit_value(s_[k]), &m);
        };
        if (base != 10) {
            i_ += 2;
            if (peek() == '_') ++i_;
            const size_t from = i_;
            if (!digits([base](char c) { return digit_value(c) < base; })) return fail("a number without digits");
            take(from, i_);
        } else {
            bool whole = peek() != '.' && digits(dec);
            if (!whole && peek() != '.') return fail("a misplaced underscore in a number");
            const size_t int_end = i_;
            bool real = false;
            if (peek() == '.') {
                ++i_;
                real = true;
                if (dec(peek()) && !digits(dec)) return fail("a misplaced underscore in a number");
            }
            if ((peek() | 0x20) == 'e' && (dec(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && dec(peek(2))))) {
                i_ += dec(peek(1)) ? 1 : 2;
                if (!digits(dec)) return fail("a misplaced underscore in a number");
                real = true;
            }
            if ((peek() | 0x20) == 'j') {
                ++i_;
                imaginary = true;
                real = true;
            }
            if (real) {
                v.kind = Value::Kind::Number;
            } else {
                // Python refuses a decimal integer with a leading zero (zeros alone are one).
                for (size_t k = start; k < int_end; ++k)
                    if (s_[k] != '0' && s_[k] != '_' && s_[start] == '0') return fail("an integer with a leading zero");
                take(start, int_end);
            }
        }
        // "2L", "2 L": a Python-2 long, in the versions whose writers could write one.
        size_t k = i_;
        while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t' || s_[k] == '\f')) ++k;
        if (py2_ && v.kind == Value::Kind::Int && k < s_.size() && s_[k] == 'L' &&
            !(k + 1 < s_.size() && is_word_char(s_[k + 1])))
            i_ = k + 1;
        else if (peek() == '.' || is_word_char(peek()))
            return fail("a number that is not a literal");
        v.magnitude = big ? UINT64_MAX : m;
        return true;
    }

    bool word(Value& v, int depth) {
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
        if (w.empty() && s_.substr(i_, 3) == "...") {
            i_ += 3;
            v.kind = Value::Kind::None;  // Ellipsis: a constant like None
            return true;
        }
        if (w == "set") {
            // set(): the empty set, the one call literal_eval reads.
            const size_t after = i_;
            if (blanks() && peek() == '(' && depth < kMaxDepth) {
                ++i_;
                if (blanks() && peek() == ')') {
                    ++i_;
                    v.kind = Value::Kind::Set;
                    return true;
                }
            }
            i_ = after;
        }
        i_ = start;
        return fail(w.empty() ? "unexpected character '" + shown(s_.substr(i_, 1)) + "'"
                              : "a name that is not a value, '" + shown(w) + "'");
    }

    // (...), [...], {...} (a dict or a set), whose opening character is at i_. A parenthesis
    // around one value without a comma is that value itself.
    bool sequence(Value& v, int depth) {
        const size_t start = i_;
        const char open = s_[i_++];
        const char close = open == '(' ? ')' : open == '[' ? ']' : '}';
        v.kind = open == '(' ? Value::Kind::Tuple : open == '[' ? Value::Kind::List : Value::Kind::Dict;
        bool comma = false, first = true;
        for (;;) {
            if (!blanks()) return false;
            if (peek() == close) break;
            if (!first && !comma) {
                return fail(i_ >= s_.size() ? std::string("the header ends inside a value")
                                            : "unexpected character '" + shown(s_.substr(i_, 1)) + "'");
            }
            Value item;
            if (!value(item, depth)) return false;
            if (!blanks()) return false;
            if (open == '{' && first && peek() != ':') v.kind = Value::Kind::Set;
            if (v.kind == Value::Kind::Dict) {
                if (peek() != ':') return fail("a key without ':' and a value");
                if (!item.hashable()) return fail("a key that cannot be hashed");
                ++i_;
                v.items.push_back(std::move(item));
                item = Value();
                if (!value(item, depth)) return false;
                if (!blanks()) return false;
            } else if (v.kind == Value::Kind::Set && !item.hashable()) {
                return fail("a set item that cannot be hashed");
            }
            v.items.push_back(std::move(item));
            first = false;
            comma = peek() == ',';
            if (comma) ++i_;
        }
        ++i_;
        if (open == '(' && v.items.size() == 1 && !comma) {
            Value inner = std::move(v.items[0]);
            v = std::move(inner);
            return true;
        }
        v.text = s_.substr(start, i_ - start);
        return true;
    }

    std::string_view s_;
    bool py2_;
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
    // A (type, ()) pair names the type itself, as NumPy reads a subarray of no axes.
    while (descr->kind == Value::Kind::Tuple && descr->items.size() == 2 &&
           descr->items[1].kind == Value::Kind::Tuple && descr->items[1].items.empty())
        descr = &descr->items[0];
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
