// libFuzzer harness: the ZIP reader (end records, directory, members, inflation) and the NPY
// shape parser of each member.
#include <cstdint>
#include <string>

#include "io/npy.h"
#include "io/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brontel::io;
    MemoryRandomSource src(data, size);
    ZipReader zr(src);
    IoError err;
    if (!zr.open(err)) return 0;
    std::string contents;
    for (size_t i = 0; i < zr.count(); ++i) {
        uint64_t off;
        if (!zr.open_member(i, off, err)) return 0;
        if (!zr.read_member(i, off, contents, err)) return 0;
        if (contents.size() >= 10) {
            const size_t hl = (size_t)(unsigned char)contents[8] | ((size_t)(unsigned char)contents[9] << 8);
            if (contents.size() >= 10 + hl) parse_npy_shape(std::string_view(contents.data() + 10, hl));
        }
    }
    return 0;
}
