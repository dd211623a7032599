// The reader of delimited text: one UTF-8 byte-order mark at the start of the source skipped, then
// lines (ending at "\n", one "\r" before it removed), skipped lines unchecked, the rest valid UTF-8,
// trimmed of Unicode white space and split into fields, every one of which must be a number (else
// "could not convert string '<field>' to float64 at line L, column C"). Plain C++ over a byte source.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "io/file.h"

namespace brontel::io {

struct TextRows {
    std::vector<double> values;  // all numbers, row after row
    std::vector<size_t> counts;  // numbers per row (each at least 1)
};

bool read_text_rows(ByteSource& src, std::optional<std::string_view> delimiter, uint64_t skiprows, TextRows& out,
                    IoError& err);

// A token as a number: an optional "+" or "-", decimal digits with at most one point, an optional
// exponent; or inf, infinity, nan in any letter case. False when the token is not a number.
bool parse_text_number(std::string_view token, double& out);

bool valid_utf8(const char* p, size_t n);

}  // namespace brontel::io
