// libFuzzer harness: the delimited-text reader; the first byte picks the delimiter and skiprows.
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brontel::io;
    if (size == 0) return 0;
    static const std::string_view delims[] = {",", "", ";;", "\xe3\x80\x80"};
    const uint8_t mode = data[0];
    std::optional<std::string_view> delim;
    if (mode & 4) delim = delims[mode & 3];
    MemorySource src(data + 1, size - 1);
    TextRows rows;
    IoError err;
    read_text_rows(src, delim, mode >> 4, rows, err);
    return 0;
}
