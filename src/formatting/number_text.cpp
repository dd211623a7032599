/*
 * Produces the digit texts used by the array formatters, all built on std::to_chars: integers,
 * fixed decimals, shortest round-trip digits, and scientific forms with a compact exponent. The
 * value and complex-part formatters choose an integer form when a value is whole and below 1e16,
 * and a decimal form otherwise. format_scientific splits a shortest exponent text into parts for
 * column alignment. NaN and infinities go through append_special or pad_special_float instead of
 * to_chars.
 */
#include "formatting/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brontel {
namespace {

// Room for the longest fixed text: 309 integer digits, sign, point and the decimals we ask for.
constexpr size_t kBuf = 400;

// to_chars writes the exponent as "e+07"; the system's texts read "e7" and "e-7".
void append_compact_exponent(std::string& out, const char* first, const char* last) {
    const char* e = first;
    while (e != last && *e != 'e') ++e;
    out.append(first, e);
    if (e == last) return;
    out += 'e';
    const char* p = e + 1;
    if (p != last && (*p == '+' || *p == '-')) {
        if (*p == '-') out += '-';
        ++p;
    }
    while (p + 1 < last && *p == '0') ++p;
    out.append(p, last);
}

}  // namespace

void append_integer(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_fixed(std::string& out, double x, int digits) {
    char buf[kBuf];
    auto r = std::to_chars(buf, buf + kBuf, x, std::chars_format::fixed, digits);
    out.append(buf, r.ptr);
}

void append_shortest(std::string& out, double x) {
    // The shortest digits placed by their exponent. to_chars in fixed form would print the exact
    // binary value of large numbers (1e23 as 99999999999999991611392) instead of padding the
    // shortest digits with zeros (100000000000000000000000).
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const char* p = buf;
    const char* e = std::find(buf, r.ptr, 'e');
    // The sign is copied out first, so only digits and the point remain before 'e'.
    if (*p == '-') out += *p++;
    char digits[24];
    size_t n = 0;
    for (; p != e; ++p)
        if (*p != '.') digits[n++] = *p;
    int exp10 = 0;
    // Skips the '+' that to_chars writes before a positive exponent, which from_chars does not
    // accept.
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exp10);
    // E.g. 1.25e-3 gives exp10 -3 and int_digits -2, so the text is "0.00125"; 1.5e2 gives digits
    // "15" and int_digits 3, so the text is "150".
    const long int_digits = (long)exp10 + 1;  // digits before the point
    if (int_digits <= 0) {
        out += "0.";
        out.append((size_t)-int_digits, '0');
        out.append(digits, n);
    } else if ((size_t)int_digits >= n) {
        out.append(digits, n);
        out.append((size_t)int_digits - n, '0');
    } else {
        out.append(digits, (size_t)int_digits);
        out += '.';
        out.append(digits + int_digits, n - (size_t)int_digits);
    }
}

void append_exponent(std::string& out, double x, int digits) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, digits);
    append_compact_exponent(out, buf, r.ptr);
}

void append_shortest_exponent(std::string& out, double x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    append_compact_exponent(out, buf, r.ptr);
}

static bool append_special(std::string& out, double x) {
    if (std::isnan(x)) out += "nan";
    else if (std::isinf(x)) out += x > 0 ? "inf" : "-inf";
    else return false;
    return true;
}

void format_number_text(std::string& out, double x) {
    if (append_special(out, x)) return;
    // Whole values below 1e16 in magnitude print as integers, which keeps the int64 cast in range
    // and exact.
    if (std::floor(x) == x && std::fabs(x) < 1e16) {
        append_integer(out, (int64_t)x);
        return;
    }
    size_t start = out.size();
    // Eight decimals, then trailing zeros and a bare point are trimmed: 2.5 gives "2.50000000",
    // then "2.5".
    append_fixed(out, x, 8);
    while (out.size() > start && out.back() == '0') out.pop_back();
    while (out.size() > start && out.back() == '.') out.pop_back();
}

void format_float_short(std::string& out, double x) {
    if (append_special(out, x)) return;
    if (x == 0) {
        out += std::signbit(x) ? "-0." : "0.";
        return;
    }
    // Values too small to show in eight decimals, or large enough that scaling by 1e8 overflows,
    // take the exponent form directly.
    if (std::fabs(x) < 1e-10 || !std::isfinite(x * 1e8)) {
        append_exponent(out, x, 10);
        return;
    }
    // Half away from zero on the scaled value, unlike the ties-to-even of format_number_text.
    double r = std::round(x * 1e8) / 1e8;
    if (std::floor(r) == r && std::fabs(r) < 1e16) {
        append_integer(out, (int64_t)r);  // a value rounded to -0.0 reads "0."
        out += '.';
        return;
    }
    if (std::fabs(r) >= 1e10) {
        append_exponent(out, r, 10);
        return;
    }
    size_t start = out.size();
    // Only zeros are trimmed. Since r is not whole here, a fractional digit remains after the
    // point.
    append_fixed(out, r, 8);
    while (out.size() > start && out.back() == '0') out.pop_back();
}

ScientificParts format_scientific(double x) {
    std::string t;
    append_shortest_exponent(t, x);
    ScientificParts p;
    size_t e = t.find('e');
    std::string_view mant(t.data(), e);
    size_t dot = mant.find('.');
    // A mantissa without a point, as in "5e3", leaves frac_part empty.
    if (dot == std::string_view::npos) {
        p.int_part.assign(mant);
    } else {
        p.int_part.assign(mant.substr(0, dot));
        p.frac_part.assign(mant.substr(dot + 1));
    }
    const char* first = t.data() + e + 1;
    // from_chars reads the sign itself; "e-7" gives -7.
    std::from_chars(first, t.data() + t.size(), p.exponent);
    return p;
}

void pad_special_float(std::string& out, size_t int_width, size_t rest_width, double x) {
    std::string_view s = std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
    // The field spans the integer column, the point and rest_width, and the text is right-aligned
    // in it.
    size_t field = int_width + rest_width + 1;
    if (field > s.size()) out.append(field - s.size(), ' ');
    out += s;
}

namespace {

// The text of one part of a complex element: "nan", "inf", "-inf", "3.", "0.5".
void append_complex_part(std::string& out, double x) {
    if (append_special(out, x)) return;
    if (std::floor(x) == x && std::fabs(x) < 1e16) {
        append_integer(out, (int64_t)x);
        out += '.';
    } else {
        append_shortest(out, x);
    }
}

}  // namespace

void format_complex_element(std::string& out, double x) {
    // A NaN real value shows both parts as nan.
    if (std::isnan(x)) {
        out += "nan+nanj";
        return;
    }
    append_complex_part(out, x);
    out += "+0.j";
}

void format_complex_element(std::string& out, double re, double im) {
    append_complex_part(out, re);
    // The sign comes from signbit, so -0.0 reads with '-', followed by the magnitude; e.g. (3, -1)
    // gives "3.-1.j".
    out += std::signbit(im) ? '-' : '+';
    append_complex_part(out, std::fabs(im));
    out += 'j';
}

}  // namespace brontel
