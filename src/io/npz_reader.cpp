#include "io/npz_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/npy.h"

namespace brontel::io {

namespace {

bool ends_npy(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".npy"; }

// Reads one opened member. false with `err` on a failure.
bool read_member(MemberReader& m, const ZipEntry& z, uint64_t budget, uint64_t& declared, NpzMember& mem,
                 PlaceElements place, IoError& err) {
    char pre[kNpyPrefix];
    size_t got;
    if (!m.read(pre, sizeof pre, got, err)) return false;
    std::string header;
    bool npy = got == sizeof pre && std::memcmp(pre, "\x93NUMPY", 6) == 0;
    if (npy) {
        header.resize((size_t)(unsigned char)pre[8] | ((size_t)(unsigned char)pre[9] << 8));
        if (!m.read(header.data(), header.size(), got, err)) return false;
        npy = got == header.size();
    }
    if (!npy) return m.finish(err);
    mem.dims = parse_npy_shape(header);
    uint64_t product = 1;
    bool zero = false, overflow = false;
    if (mem.dims)
        for (uint64_t d : *mem.dims) {
            if (d == 0) zero = true;
            else if (__builtin_mul_overflow(product, d, &product) || product > (uint64_t)INT64_MAX) overflow = true;
        }
    if (overflow) {
        if (!m.finish(err)) return false;
        err = {IoError::Kind::Overflow, "arithmetic overflow"};
        return false;
    }
    mem.count = zero ? 0 : product;
    const uint64_t bytes = mem.count > UINT64_MAX / sizeof(double) ? UINT64_MAX : mem.count * sizeof(double);
    if (__builtin_add_overflow(declared, bytes, &declared) || declared > budget) {
        // The contents are checked before the shape they declare is refused.
        if (!m.finish(err)) return false;
        err = allocation_error(z.name, mem.count);
        return false;
    }
    // The reads above stop at the declared size, so it holds the prefix and the header.
    mem.held = std::min(mem.count, (z.uncompressed - sizeof pre - header.size()) / sizeof(double));
    double* dst = place(mem);
    if (!dst) {
        if (!m.finish(err)) return false;
        err = allocation_error(z.name, mem.count);
        return false;
    }
    // The member holds `held` elements after its header within its declared size; a stream that
    // ends before them ends before that size, which finish() reports. So once it succeeds, every
    // element placed has been delivered.
    if (!m.read(reinterpret_cast<unsigned char*>(dst), (size_t)mem.held * sizeof(double), got, err)) return false;
    if (!m.finish(err)) return false;
    to_little_endian(dst, (size_t)mem.held);
    return true;
}

}  // namespace

IoError allocation_error(std::string_view member, uint64_t count) {
    return {IoError::Kind::Memory,
            "Unable to allocate member '" + std::string(member) + "' of " + std::to_string(count) + " elements"};
}

bool read_npz_members(const ZipReader& zr, uint64_t budget, PlaceElements place, IoError& err) {
    uint64_t declared = 0;
    for (size_t i = 0; i < zr.count(); ++i) {
        uint64_t data_offset;
        if (!zr.open_member(i, data_offset, err)) return false;
        std::string_view name = zr.entry(i).name;
        if (!ends_npy(name)) continue;
        while (ends_npy(name)) name.remove_suffix(4);
        NpzMember mem;
        mem.name = std::string(name);
        mem.member = zr.entry(i).name;
        MemberReader m = zr.member(i, data_offset);
        try {
            if (!read_member(m, zr.entry(i), budget, declared, mem, place, err)) return false;
        } catch (const std::bad_alloc&) {
            // A reading buffer or the caller's bookkeeping for the member, not its elements.
            err = {IoError::Kind::Memory, "Unable to allocate memory to read member '" + zr.entry(i).name + "'"};
            return false;
        }
    }
    return true;
}

}  // namespace brontel::io
