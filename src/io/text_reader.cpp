#include "io/text_reader.h"

#include <charconv>
#include <cstring>

#include "io/text_scan.h"

namespace brontel::io {

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

bool valid_utf8(const char* s, size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else return false;
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

bool parse_text_number(std::string_view t, double& out) {
    if (t.empty()) return false;
    if (t[0] == '+') {
        t.remove_prefix(1);
        if (t.empty() || t[0] == '-' || t[0] == '+') return false;
    }
    // from_chars also takes "nan(chars)", which is not a number here.
    if (t.find('(') != std::string_view::npos) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
    if (r.ptr != t.data() + t.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Correct rounding gives an infinity or a zero: from_chars reports the range instead.
        std::string s(t);
        out = std::strtod(s.c_str(), nullptr);
        return true;
    }
    return r.ec == std::errc();
}

bool parse_text_complex(std::string_view t, double& re, double& im) {
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
    if (t.empty() || (t.back() != 'j' && t.back() != 'J')) return false;
    t.remove_suffix(1);
    // The imaginary part starts at the last sign that does not follow an exponent's "e".
    size_t at = std::string_view::npos;
    for (size_t k = t.size(); k-- > 1;)
        if ((t[k] == '+' || t[k] == '-') && t[k - 1] != 'e' && t[k - 1] != 'E') {
            at = k;
            break;
        }
    if (at == std::string_view::npos) {
        re = 0.0;
        return parse_text_number(t, im);
    }
    std::string_view imag = t.substr(at);
    if (imag.size() > 1 && (imag[1] == '+' || imag[1] == '-')) return false;
    return parse_text_number(t.substr(0, at), re) && parse_text_number(imag, im);
}

namespace {

// One field of a line: a number, else the error that names it, its line and its column (both
// counted from 1; lines as in the file, skipped ones included). Dropping it would move the values
// after it to other columns.
bool field(std::string_view tok, uint64_t line, size_t& count, TextRows& out, IoError& err) {
    double v, im = 0.0;
    if (!parse_text_number(tok, v)) {
        if (!parse_text_complex(tok, v, im)) {
            err = format_error("could not convert string '" + std::string(tok) + "' to float64 at line " +
                               std::to_string(line + 1) + ", column " + std::to_string(count + 1));
            return false;
        }
        if (!out.complex) out.imag.assign(out.values.size(), 0.0);
        out.complex = true;
    }
    out.values.push_back(v);
    if (out.complex) out.imag.push_back(im);
    ++count;
    return true;
}

// A line may be long (one line of 10^8 values): every 2^16 fields of it let a pending signal
// (Ctrl-C) end the read.
bool interrupted_in_line(size_t count, SignalCheck signals, IoError& err) {
    return (count & 0xFFFF) == 0 && count > 0 && interrupted(signals, err);
}

// Splits at runs of white space.
bool split_white(std::string_view line, uint64_t index, TextRows& out, size_t& count, SignalCheck signals,
                 IoError& err) {
    const char* p = line.data();
    size_t n = line.size(), i = 0;
    while (i < n) {
        if (interrupted_in_line(count, signals, err)) return false;
        size_t w;
        while (i < n && (w = white_at(p + i, n - i))) i += w;
        if (i >= n) break;
        size_t j = i;
        while (j < n && !white_at(p + j, n - j)) ++j;
        if (!field(std::string_view(p + i, j - i), index, count, out, err)) return false;
        i = j;
    }
    return true;
}

bool split_delim(std::string_view line, std::string_view d, uint64_t index, TextRows& out, size_t& count,
                 SignalCheck signals, IoError& err) {
    if (d.empty()) {
        // Between every two characters.
        size_t i = 0;
        while (i < line.size()) {
            if (interrupted_in_line(count, signals, err)) return false;
            const unsigned char c = (unsigned char)line[i];
            size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            len = std::min(len, line.size() - i);
            if (!field(trim_white(line.substr(i, len)), index, count, out, err)) return false;
            i += len;
        }
        return true;
    }
    for (;;) {
        if (interrupted_in_line(count, signals, err)) return false;
        size_t at = line.find(d);
        if (!field(trim_white(line.substr(0, at)), index, count, out, err)) return false;
        if (at == std::string_view::npos) return true;
        line.remove_prefix(at + d.size());
    }
}

bool handle_line(std::string_view line, uint64_t index, std::optional<std::string_view> delim, uint64_t skiprows,
                 TextRows& out, SignalCheck signals, IoError& err) {
    if (index < skiprows) return true;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!valid_utf8(line.data(), line.size())) {
        err = utf8_error();
        return false;
    }
    line = trim_white(line);
    if (line.empty()) return true;
    size_t count = 0;
    if (!(delim ? split_delim(line, *delim, index, out, count, signals, err)
                : split_white(line, index, out, count, signals, err)))
        return false;
    out.counts.push_back(count);
    return true;
}

}  // namespace

bool read_text_rows(ByteSource& src, std::optional<std::string_view> delimiter, uint64_t skiprows, TextRows& out,
                    IoError& err) {
    constexpr size_t kBlock = size_t{1} << 16;
    std::string buf;
    uint64_t index = 0;
    size_t start = 0;  // first byte of the current line in buf
    bool first = true;
    for (;;) {
        // Keep the unfinished line, then append a block.
        if (start) {
            buf.erase(0, start);
            start = 0;
        }
        const size_t old = buf.size();
        buf.resize(old + kBlock);
        size_t got = 0;
        IoError e;
        if (!src.read(buf.data() + old, kBlock, got, e)) {
            buf.resize(old + got);
            if (index >= skiprows) {
                err = e;
                return false;
            }
            return true;  // only skipped lines were reached
        }
        buf.resize(old + got);
        // The lock is held: a pending signal (Ctrl-C) ends a long read between blocks.
        if (interrupted(src.signals(), err)) return false;
        // One UTF-8 byte-order mark at the very start of the file is not part of the first line.
        if (first && buf.size() >= 3 && std::memcmp(buf.data(), "\xEF\xBB\xBF", 3) == 0) start = 3;
        first = false;
        size_t scan = old;
        for (;;) {
            const void* nl = scan < buf.size() ? std::memchr(buf.data() + scan, '\n', buf.size() - scan) : nullptr;
            if (!nl) break;
            const size_t at = (size_t)(static_cast<const char*>(nl) - buf.data());
            if (!handle_line(std::string_view(buf.data() + start, at - start), index++, delimiter, skiprows, out, src.signals(), err))
                return false;
            start = scan = at + 1;
        }
        if (got == 0) {
            if (start < buf.size() &&
                !handle_line(std::string_view(buf.data() + start, buf.size() - start), index, delimiter, skiprows, out, src.signals(), err))
                return false;
            return true;
        }
    }
}

}  // namespace brontel::io
