// libFuzzer harness: the array-interface typestr parser.
#include <cstdint>
#include <string_view>

#include "buffer/typestr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzz bytes are read in place as a string view of exactly size bytes.
    auto t = brontel::buffer::parse_typestr(std::string_view(reinterpret_cast<const char*>(data), size));
    // Only a parsed typestr reaches the support check, whose answer is discarded.
    if (t) (void)brontel::buffer::typestr_supported(*t);
    return 0;
}
