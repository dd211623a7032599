// The NPY stream: the magic, the version, the header length, the header (a dictionary text padded
// with blanks and one newline so that the elements start at a multiple of 64 bytes), then the
// elements as little-endian binary64 in row-major order (column-major when the header's
// `fortran_order` is True, as NumPy writes a column-major array); a complex array's elements are
// the pairs (real part, imaginary part), `descr` "<c16". Streams of other element types (`descr`:
// booleans, integers, float32, complex64, either byte order) are read into float64 or complex
// values. Written as version 1.0 (a 16-bit header length) by save_npy and by each member of
// savez_npz; read by load_npy and load_npz in versions 1.0, 2.0 and 3.0 (a 32-bit header length;
// 3.0's header is UTF-8, which the shape's ASCII text reads alike). Plain C++ over a byte source.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/typestr.h"
#include "io/file.h"

namespace brontel::io {

inline constexpr size_t kNpyMaxHeaderLen = 65526;
inline constexpr size_t kNpyPrefix = 10;  // magic, version, 16-bit header length (as written)
inline constexpr size_t kNpyMagicAndVersion = 8;

// The whole prefix and padded header of a stream for `shape` (10 + HEADER_LEN bytes), of float64
// elements or, when `complex`, of complex128 ones; nullopt when HEADER_LEN would exceed 65526.
std::optional<std::string> format_npy_header(std::span<const int64_t> shape, bool complex = false);

// "Unsupported .npy element type '<text>' (...)" with " in member '<name>'" for a member of an archive
// ("... that is not a typestr" for an empty `text`).
IoError npy_descr_error(std::string_view text, std::string_view member = {});
// A header's `descr` text read as NumPy reads a type string, when it names an element type that is
// read (booleans, integers, float32, float64, complex64, complex128; in either byte order).
std::optional<buffer::TypeStr> parse_npy_descr(std::string_view text);
// The type of each part of a complex element type ("f4" for "c8", "f8" for "c16"), same byte order.
inline buffer::TypeStr npy_complex_part(const buffer::TypeStr& t) { return {t.big_endian, 'f', t.size / 2}; }

// The element count of a header's shape (1 when absent, 0 when an axis is 0); false when the
// product of the non-zero lengths, times `item_bytes`, exceeds 2^63 - 1 (as NumPy refuses a shape
// whose bytes it could not count, an empty one too).
bool npy_element_count(const std::optional<std::vector<uint64_t>>& dims, uint64_t& count, uint64_t item_bytes = 1);

// The size of the header-length field of an NPY version (2 for 1.0, 4 for 2.0 and 3.0), or 0 for a
// version that is not read.
size_t npy_length_field(unsigned char major, unsigned char minor);
// "Unsupported .npy format version M.m (versions 1.0, 2.0 and 3.0 are read)".
IoError npy_version_error(unsigned char major, unsigned char minor);
// "Failed to read all data: expected <count> elements, could only read <read>" (with " of member
// '<name>'" after "data" for a member of an archive).
IoError npy_short_data_error(uint64_t count, uint64_t read, std::string_view member = {});

// Up to n bytes of `src` into `out` (resized to the count read: fewer only at the end of the
// source), in blocks, so that a length the source cannot back costs no more than it holds.
bool read_upto(ByteSource& src, uint64_t n, std::string& out, IoError& err);

// The shape a stream's header names (nullopt: a 0-d array) and where its elements start.
struct NpyHeader {
    std::optional<std::vector<uint64_t>> dims;
    bool fortran_order = false;
    buffer::TypeStr element{false, 'f', 8};
    uint64_t data_offset = 0;
};

// Reads a header's text (its bytes as read) as NumPy does: a Python dict literal whose keys are
// exactly 'descr', 'fortran_order' and 'shape' (the last of duplicate keys holds), `descr` a typestr
// that is read, `fortran_order` True or False, `shape` a tuple of non-negative integers (a
// Python-2 long such as 2L counts as its number where `python2_longs`: versions 1.0 and 2.0).
// Fills dims (nullopt for ()), fortran_order and element; false with a ValueError text that names
// what is wrong (" in member '<name>'" added for a member of an archive).
bool parse_npy_header(std::string_view text, bool python2_longs, NpyHeader& out, IoError& err,
                      std::string_view member = {});

// Reads the magic, version, length and header. False with the error: the source ends early, "Not a
// valid .npy file", a version that is not read, a header parse_npy_header refuses.
bool read_npy_header(ByteSource& src, NpyHeader& out, IoError& err);

// Reads n elements of type `t` into `out` as float64 (2n values for a complex type: the pairs);
// a source that ends before them is the short-data error, naming how many whole elements it held.
// Long reads ask the source's signals between pieces of 16 MiB.
bool read_npy_elements(ByteSource& src, double* out, size_t n, const buffer::TypeStr& t, IoError& err);

// The n elements of type `t` that lie one after another from the first byte of `p` (as read from a
// stream), turned into the float64 values p[0] ... p[n - 1] in place (for a complex type the pairs
// (real part, imaginary part) p[0] ... p[2n - 1]), in pieces between which `signals` is asked
// (false with err Interrupted).
bool decode_npy_elements(double* p, size_t n, const buffer::TypeStr& t, SignalCheck signals, IoError& err);

// Converts n doubles into little-endian bytes in place (nothing on a little-endian machine).
void to_little_endian(double* p, size_t n);

}  // namespace brontel::io
