#include "io/npz_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/npy.h"

namespace brontel::io {

namespace {

// Members are taken by a ".npy" ending in any letter case; only the lowercase ending is taken off
// the array name (as NumPy names them), so "b.npy" and "b.NPY" stay two names.
bool ends_npy_any_case(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'n' && (tail[2] | 0x20) == 'p' && (tail[3] | 0x20) == 'y';
}

bool ends_npy(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".npy"; }

// Reads one opened member. false with `err` on a failure.
bool read_member(MemberReader& m, const ZipEntry& z, uint64_t budget, uint64_t& declared, NpzMember& mem,
                 PlaceElements place, IoError& err) {
    // A stream that is not NPY is checked to its end and left out.
    auto skip = [&] { return m.finish(err); };
    // A refusal is reported once the contents are known good: damaged data is reported as such.
    auto refuse = [&](IoError e) {
        if (m.finish(err)) err = std::move(e);
        return false;
    };
    unsigned char pre[kNpyMagicAndVersion];
    size_t got;
    if (!m.read(pre, sizeof pre, got, err)) return false;
    if (got != sizeof pre || std::memcmp(pre, "\x93NUMPY", 6) != 0) return skip();
    const size_t field = npy_length_field(pre[6], pre[7]);
    if (field == 0) return refuse(format_error(npy_version_error(pre[6], pre[7]).text + " in member '" + z.name + "'"));
    unsigned char lb[4] = {0, 0, 0, 0};
    if (!m.read(lb, field, got, err)) return false;
    if (got != field) return skip();
    const uint64_t len = (uint64_t)lb[0] | ((uint64_t)lb[1] << 8) | ((uint64_t)lb[2] << 16) | ((uint64_t)lb[3] << 24);
    // The reads stop at the declared size, so it holds what was read so far.
    const uint64_t prefix = sizeof pre + field;
    if (len > z.uncompressed - prefix) return skip();
    std::string header;
    if (!read_upto(m, len, header, err)) return false;
    if (header.size() != len) return skip();
    NpyHeader h;
    IoError refusal;
    if (!parse_npy_header(header, pre[6] < 3, h, refusal, z.name)) return refuse(std::move(refusal));
    mem.dims = std::move(h.dims);
    mem.fortran_order = h.fortran_order;
    const buffer::TypeStr* element = &h.element;
    mem.complex = element->kind == 'c';
    if (!npy_element_count(mem.dims, mem.count, element->size))
        return refuse({IoError::Kind::Overflow, "arithmetic overflow"});
    const uint64_t held = (z.uncompressed - prefix - len) / element->size;
    if (held < mem.count) return refuse(npy_short_data_error(mem.count, held, z.name));
    const uint64_t bytes = mem.count * element->size;  // no more than the declared size
    uint64_t storage;
    // Storage is placed before the elements are inflated, so that a member memory cannot hold is
    // refused at once, its contents unread (a small archive can declare gigabytes).
    if (__builtin_mul_overflow(mem.count, sizeof(double) * (mem.complex ? 2 : 1), &storage) ||
        __builtin_add_overflow(declared, storage, &declared) || declared > budget) {
        err = allocation_error(z.name, mem.count);
        return false;
    }
    double* dst = place(mem);
    if (!dst) {
        err = allocation_error(z.name, mem.count);
        return false;
    }
    // A stream that ends before the declared size ends before these elements are all delivered,
    // which finish() reports. So once it succeeds, every element placed has been delivered.
    if (!m.read(reinterpret_cast<unsigned char*>(dst), (size_t)bytes, got, err)) return false;
    if (!m.finish(err)) return false;
    return decode_npy_elements(dst, (size_t)mem.count, *element, m.signals(), err);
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
        if (!ends_npy_any_case(name)) continue;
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
