// The reader of delimited text: one UTF-8 byte-order mark at the start of the source skipped, then
// lines (ending at "\n", one "\r" before it removed), skipped lines unchecked, the rest valid UTF-8,
// trimmed of Unicode white space and split into fields, every one of which must be a number, real
// or complex (else "could not convert string '<field>' to float64 at line L, column C"). Plain C++ over a byte source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file.h"

namespace brontel::io {

struct TextRows {
    std::vector<double> values;  // all numbers, row after row (the real parts of complex ones)
    std::vector<double> imag;    // once a complex number is read (`complex`), one per value
    bool complex = false;
    std::vector<size_t> counts;  // numbers per row (each at least 1)
};

bool read_text_rows(ByteSource& src, std::optional<std::string_view> delimiter, uint64_t skiprows, TextRows& out,
                    IoError& err);

// A token as a number: an optional "+" or "-", decimal digits with at most one point, an optional
// exponent; or inf, infinity, nan in any letter case. False when the token is not a number.
bool parse_text_number(std::string_view token, double& out);

// A token as a complex number as NumPy's savetxt writes it: "(1+2j)", "(1.5e-07-infj)", also
// without the parentheses, or "2j" alone; the parts are numbers as parse_text_number reads them.
bool parse_text_complex(std::string_view token, double& re, double& im);

bool valid_utf8(const char* p, size_t n);
// Appends the UTF-8 bytes of the code point cp.
void put_utf8(std::string& out, uint32_t cp);

}  // namespace brontel::io
