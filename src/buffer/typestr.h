// The array-interface typestr: a byte-order character, a kind character and a decimal item size.
// One parser for the encoder (array_interface) and the decoder (from_buffer_typed). Plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brontel::buffer {

struct TypeStr {
    bool big_endian = false;  // the first character is ">"
    char32_t kind = 0;        // the second character (0 when it is not ASCII)
    uint64_t size = 0;        // item size in bytes (0 is parsed; each user decides)
};

// nullopt for a malformed typestr: fewer than two characters, no byte after the second, byte 2
// inside a multi-byte character, or a size text that is not an optional "+" and one or more ASCII
// digits below 2**64.
std::optional<TypeStr> parse_typestr(std::string_view t);

// Kind b size 1; i and u sizes 1, 2, 4, 8; f sizes 4, 8.
bool typestr_supported(const TypeStr& t);

}  // namespace brontel::buffer
