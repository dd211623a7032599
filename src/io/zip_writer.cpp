/*
 * Builds the bytes of a ZIP archive for ZipWriter. Bytes appends little-endian integers,
 * shared_fields writes what a local header and its directory record repeat, and finish emits the
 * central directory from entries_ followed by the end records. Each record is assembled in memory
 * and handed to the buffered writer in one write, and offsets come from w_.written() before and
 * after.
 */
#include "io/zip_writer.h"

#include <algorithm>

namespace brontel::io {

namespace {

// u16 takes a uint32_t and keeps only its low 16 bits.
struct Bytes {
    std::string s;
    void u16(uint32_t v) {
        s += (char)(v & 0xFF);
        s += (char)((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void u64(uint64_t v) {
        u32((uint32_t)v);
        u32((uint32_t)(v >> 32));
    }
};

constexpr uint32_t kTime = 0x0000, kDate = 0x0021;  // 1980-01-01 00:00:00

// The fields a local header and its central directory record share: flags, method (stored), time,
// date, CRC, both sizes and the name's length.
template <class Entry>
void shared_fields(Bytes& b, const Entry& e) {
    // Both size fields get the same value, because members are stored, never compressed.
    b.u16(e.flags);
    b.u16(0);  // stored
    b.u16(kTime);
    b.u16(kDate);
    b.u32(e.crc);
    b.u32(e.size);
    b.u32(e.size);
    b.u16((uint32_t)e.name.size());
}

}  // namespace

// Sets flag bit 11 only when a byte above 0x7F occurs; an ASCII name reads the same as UTF-8 or as
// code page 437.
uint16_t ZipWriter::flags_of(std::string_view name) {
    for (unsigned char c : name)
        if (c >= 0x80) return 0x0800;
    return 0;
}

bool ZipWriter::check_name(std::string_view name, IoError& err) const {
    // names_ gains a name only after its member's body has been written.
    if (names_.count(std::string(name))) {
        err = format_error("invalid Zip archive: Duplicate filename: " + std::string(name));
        return false;
    }
    if (name.size() > 0xFFFF) {
        err = format_error("invalid Zip archive: file name longer than 65535 bytes");
        return false;
    }
    return true;
}

bool ZipWriter::write_local_header(const Entry& e, IoError& err) {
    Bytes b;
    b.u32(0x04034b50);
    // The extra field length is 0: sizes above 0xFFFFFFFF are refused, so the local header never
    // needs a ZIP64 field.
    b.u16(10);
    shared_fields(b, e);
    b.u16(0);
    b.s += e.name;
    return w_.write(b.s.data(), b.s.size(), err);
}

bool ZipWriter::finish(IoError& err) {
    const uint64_t cd_offset = w_.written();
    for (const Entry& e : entries_) {
        // An offset of 0xFFFFFFFF or more gets the sentinel in its 32-bit field plus a 12-byte
        // ZIP64 extra field: id, length 8, offset.
        const bool far = e.offset >= 0xFFFFFFFFu;
        Bytes b;
        b.u32(0x02014b50);
        b.u16(0x030A);
        b.u16(far ? 45 : 10);
        shared_fields(b, e);
        b.u16(far ? 12 : 0);
        b.u16(0);  // comment
        b.u16(0);  // disk
        b.u16(0);  // internal attributes
        b.u32(0x81A40000u);
        b.u32(far ? 0xFFFFFFFFu : (uint32_t)e.offset);
        b.s += e.name;
        if (far) {
            b.u16(0x0001);
            b.u16(8);
            b.u64(e.offset);
        }
        if (!w_.write(b.s.data(), b.s.size(), err)) return false;
    }
    const uint64_t cd_end = w_.written();
    const uint64_t cd_size = cd_end - cd_offset, count = entries_.size();
    Bytes b;
    // ZIP64 records are written already at 0xFFFF entries, since that all-ones value defers to
    // them. The locator points at cd_end, where the ZIP64 record starts.
    if (count >= 0xFFFF || cd_size >= 0xFFFFFFFFu || cd_offset >= 0xFFFFFFFFu) {
        b.u32(0x06064b50);
        b.u64(44);
        b.u16(45);
        b.u16(45);
        b.u32(0);
        b.u32(0);
        b.u64(count);
        b.u64(count);
        b.u64(cd_size);
        b.u64(cd_offset);
        b.u32(0x07064b50);
        b.u32(0);
        b.u64(cd_end);
        b.u32(1);
    }
    b.u32(0x06054b50);
    b.u16(0);
    b.u16(0);
    // The classic fields are clamped to their all-ones values when the real values are in the
    // ZIP64 record.
    b.u16((uint32_t)std::min<uint64_t>(count, 0xFFFF));
    b.u16((uint32_t)std::min<uint64_t>(count, 0xFFFF));
    b.u32((uint32_t)std::min<uint64_t>(cd_size, 0xFFFFFFFFu));
    b.u32((uint32_t)std::min<uint64_t>(cd_offset, 0xFFFFFFFFu));
    b.u16(0);
    return w_.write(b.s.data(), b.s.size(), err) && w_.flush(err);
}

}  // namespace brontel::io
