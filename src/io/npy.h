// The NPY stream, version 1.0: the magic, the version, the 16-bit header length, the header (a
// dictionary text padded with blanks and one newline so that the elements start at a multiple of
// 64 bytes), then the elements as little-endian binary64 in row-major order. Written by save_npy
// and by each member of savez_npz; read by load_npy and load_npz. Plain C++ over a byte source.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/file.h"

namespace brontel::io {

inline constexpr size_t kNpyMaxHeaderLen = 65526;
inline constexpr size_t kNpyPrefix = 10;  // magic, version, header length

// The whole prefix and padded header of a stream for `shape` (10 + HEADER_LEN bytes); nullopt when
// HEADER_LEN would exceed 65526.
std::optional<std::string> format_npy_header(std::span<const int64_t> shape);

// The axis lengths named by a header, or nullopt when the shape is absent (a 0-d array).
std::optional<std::vector<uint64_t>> parse_npy_shape(std::string_view header);

// Reads the magic, version, length and header. False with the error: the file ends early, or
// "Not a valid .npy file".
bool read_npy_header(ByteSource& src, std::optional<std::vector<uint64_t>>& shape, IoError& err);

// Reads up to n elements (8 bytes each, little-endian) into `out`, which holds zeros; stops at the
// end of the source (the elements not read, and a partial last one, stay 0.0).
bool read_npy_elements(ByteSource& src, double* out, size_t n, IoError& err);

// Converts n doubles into little-endian bytes in place (nothing on a little-endian machine).
void to_little_endian(double* p, size_t n);

}  // namespace brontel::io
