// isum and imax: the integer-list helpers of the package's Python layer.
#include <algorithm>

#include "buffer/buffer.h"

namespace brontel {

int64_t isum(std::vector<int64_t> values) {
    uint64_t s = 0;
    for (int64_t v : values) s += (uint64_t)v;  // wraps modulo 2**64
    return (int64_t)s;
}

Result<int64_t> imax(std::vector<int64_t> values) {
    if (values.empty()) return value_error("max() arg is an empty sequence");
    return *std::max_element(values.begin(), values.end());
}

}  // namespace brontel
