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

#include "core/function_ref.h"
#include "io/zip_reader.h"

namespace brontel::io {

// One NPY member as read: its array name and its name in the archive, the shape its header names
// (nullopt: a 0-d array), the element count that shape declares, and how many leading elements the
// member holds; the others, and a last element cut short, read 0.0.
struct NpzMember {
    std::string name;
    std::string member;
    std::optional<std::vector<uint64_t>> dims;
    uint64_t count = 0;
    uint64_t held = 0;
};

// Called once per NPY member, in order, after its header is read and before its elements are: gives
// storage for the member's `held` leading elements, or nullptr when none can be had.
using PlaceElements = FunctionRef<double*(const NpzMember& m)>;

// The Memory failure for a member whose `count` declared elements cannot be had:
// "Unable to allocate member '<member name>' of <count> elements".
IoError allocation_error(std::string_view member, uint64_t count);

// Reads the members of an open archive in directory order, handing each NPY member to `place`;
// those whose names do not end in ".npy", and those that are not NPY streams, are checked and left
// out. The elements placed are known good once this returns true. A member's contents are checked
// (CRC-32 and size) before any failure of its header's shape is reported. Failures: the archive's
// own; Overflow when a shape has more elements than an array can index; Memory (allocation_error)
// when storage cannot be placed, or as soon as the arrays the headers declare together need more
// than `budget` bytes.
// Headers need not be backed by data (missing elements are zeros), so a small archive can declare
// more than the machine holds: the caller adds the zeros once every member is read.
bool read_npz_members(const ZipReader& zr, uint64_t budget, PlaceElements place, IoError& err);

}  // namespace brontel::io
