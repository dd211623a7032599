// Texts of single numbers. Every decimal conversion is std::to_chars (correctly rounded from the
// exact binary value); the functions here only choose the form and trim or pad the digits.
#pragma once

#include <cstdint>
#include <string>

namespace brontel {

// Decimal digits of a signed 64-bit integer.
void append_integer(std::string& out, int64_t v);
// Exactly `digits` digits after the point, ties to even; "-" on every negative value.
void append_fixed(std::string& out, double x, int digits);
// Shortest round-trip digits, positional, no trailing point ("0.1", "1", "0.0000001"); large
// values pad those digits with zeros (1e23 as "100000000000000000000000").
void append_shortest(std::string& out, double x);
// "d.ddde<exp>" with `digits` digits after the point; exponent without "+" or leading zeros.
void append_exponent(std::string& out, double x, int digits);
// Shortest round-trip digits in exponent form: "1e0", "1.5e-7", "-0e0".
void append_shortest_exponent(std::string& out, double x);

// The value text of the representation: integers as integers, other values with at most eight
// decimals ("0.5", "-0", "nan").
void format_number_text(std::string& out, double x);
// The float text of the float formatter ("3.", "0.5", "1.0000000000e-11").
void format_float_short(std::string& out, double x);

struct ScientificParts {
    std::string int_part;   // sign and leading digit
    std::string frac_part;  // further significant digits, possibly empty
    int32_t exponent = 0;
};
// Finite values only.
ScientificParts format_scientific(double x);

// "nan", "inf" or "-inf" right-aligned in int_width + rest_width + 1 characters.
void pad_special_float(std::string& out, size_t int_width, size_t rest_width, double x);

// The complex-style text of one stored (real) value: "3.+0.j", "0.5+0.j", "nan+nanj".
void format_complex_element(std::string& out, double x);
// The text of a complex value: each part as above, the sign of the imaginary part from its sign
// bit: "1.+2.j", "3.-1.j", "0.5+0.25j", "nan+1.j", "1.+infj", "2.-0.j".
void format_complex_element(std::string& out, double re, double im);

}  // namespace brontel
