// libFuzzer harness: the NPY header and element reader over bytes in memory.
#include <cstdint>
#include <vector>

#include "io/npy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brontel::io;
    MemorySource src(data, size);
    IoError err;
    NpyHeader h;
    if (!read_npy_header(src, h, err)) return 0;
    uint64_t count;
    if (!npy_element_count(h.dims, count)) return 0;
    if (count > (uint64_t{1} << 20)) return 0;  // the bodies refuse or fail to allocate these
    // A complex element is read as its pair of values.
    std::vector<double> out((size_t)count * (h.element.kind == 'c' ? 2 : 1), 0.0);
    read_npy_elements(src, out.data(), (size_t)count, h.element, err);
    return 0;
}
