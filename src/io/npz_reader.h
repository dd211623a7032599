// The NPY members of an NPZ archive, read in one pass: each member's contents are read once, front
// to back (its header inflated once), its elements straight into storage the caller places, and no
// storage is written beyond what the member delivers. Plain C++ over a ZipReader, so the fuzz
// harness drives the path load_npz takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record/function_ref.h"
#include "io/zip_reader.h"

namespace brontel::io {

// One NPY member as read: its array name and its name in the archive, the shape its header names
// (nullopt: a 0-d array), whether its elements are in column-major order and whether they are
// complex, and the element count that shape declares.
struct NpzMember {
    std::string name;
    std::string member;
    std::optional<std::vector<uint64_t>> dims;
    bool fortran_order = false;
    bool complex = false;
    uint64_t count = 0;
};

// Called once per NPY member, in order, after its header is read and before its elements are: gives
// storage for the member's `count` elements (2 * `count` values for a complex member: the pairs
// (real part, imaginary part)), or nullptr when none can be had.
using PlaceElements = FunctionRef<double*(const NpzMember& m)>;

// The Memory failure for a member whose `count` declared elements cannot be had:
// "Unable to allocate member '<member name>' of <count> elements".
IoError allocation_error(std::string_view member, uint64_t count);

// Reads the members of an open archive in directory order, handing each NPY member to `place`;
// those whose names do not end in ".npy" (in any letter case), and those that are not NPY streams
// (no magic, or shorter than their header), are checked and left out. The elements placed are known
// good once this returns true. A member's contents are checked (CRC-32 and size) before any refusal
// of it is reported, but for the Memory refusal, which comes before its elements are read. Refusals: a version other than 1.0, 2.0 and 3.0; an element type that is not
// read (parse_npy_descr); Overflow when a shape has more elements than an array can index; data
// shorter than the shape ("Failed to read all data of member ..."); Memory (allocation_error) when
// storage cannot be placed, or as soon as the arrays the members declare together need more than
// `budget` bytes (DEFLATE data can expand a thousandfold, so a small archive can declare more than
// the machine holds).
bool read_npz_members(const ZipReader& zr, uint64_t budget, PlaceElements place, IoError& err);

}  // namespace brontel::io
