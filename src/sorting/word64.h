// The 64-bit integer that the sorts and set functions read and write the storage of doubles
// through when they work on bit patterns in place (keys of an order, or the doubles' own bits).
// Accesses of a may_alias type are not subject to type-based alias analysis, so such storage is
// never read through a pointer of an unrelated type. Values are plain int64_t; std::bit_cast
// turns them into doubles. (A template argument drops the attribute: standard algorithms over
// word64* work on plain int64_t.)
#pragma once

#include <cstdint>

namespace brontel::sorting {

typedef int64_t __attribute__((may_alias)) word64;

}  // namespace brontel::sorting
