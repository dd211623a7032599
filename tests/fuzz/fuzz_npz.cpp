// libFuzzer harness: the NPZ member reader as load_npz drives it (the ZIP end records, directory,
// members streamed through inflation into placed storage, the NPY header of each), with a budget
// that bounds what the headers may declare.
#include <cstdint>
#include <memory>
#include <vector>

#include "io/npz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brontel::io;
    MemoryRandomSource src(data, size);
    ZipReader zr(src);
    IoError err;
    if (!zr.open(err)) return 0;
    std::vector<NpzMember> members;
    std::vector<std::unique_ptr<double[]>> placed;
    // A complex member's elements are pairs of values.
    auto values = [](const NpzMember& m) { return m.count * (m.complex ? 2 : 1); };
    auto place = [&](const NpzMember& m) -> double* {
        members.push_back(m);
        placed.push_back(std::make_unique_for_overwrite<double[]>(values(m)));
        return placed.back().get();
    };
    if (!read_npz_members(zr, uint64_t(1) << 30, place, err)) return 0;
    // Each member's elements lie within the storage placed for it.
    volatile double sink = 0.0;
    for (size_t k = 0; k < members.size(); ++k)
        for (uint64_t i = 0; i < values(members[k]); ++i) sink = sink + placed[k][i];
    return 0;
}
