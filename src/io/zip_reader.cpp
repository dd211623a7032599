/*
 * Reads a ZIP archive from a RandomSource in two stages. ZipReader::open finds the end record in
 * the file's tail, follows an optional ZIP64 locator and record, parses every central directory
 * header into entries_, and gives each entry a data_limit taken from the sorted header offsets.
 * open_member then checks one entry's local header and sizes and returns where its data starts.
 * MemberReader streams that data, copying stored bytes or inflating raw DEFLATE, while it
 * accumulates a CRC-32 that finish compares with the directory. Names become UTF-8 through
 * utf8_lossy or cp437_to_utf8, chosen by flag bit 11.
 */
#include "io/zip_reader.h"

#include "io/text_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace brontel::io {

namespace {

// Code points for bytes 0x80-0xFF, indexed by byte minus 0x80; bytes below 0x80 never reach the
// table.
const uint16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0
};

// Little-endian reads; the caller must have at least 2, 4 or 8 readable bytes at p. u32 and u64
// are built from the narrower reads, so byte order is handled in u16 alone.
uint16_t u16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t u32(const unsigned char* p) { return (uint32_t)u16(p) | ((uint32_t)u16(p + 2) << 16); }
uint64_t u64(const unsigned char* p) { return (uint64_t)u32(p) | ((uint64_t)u32(p + 4) << 32); }

IoError invalid(const char* detail) { return format_error(std::string("invalid Zip archive: ") + detail); }
IoError unsupported(const char* detail) { return format_error(std::string("unsupported Zip archive: ") + detail); }

// Bounds-checked read of [off, off + n) of the source.
bool read_range(const RandomSource& src, uint64_t off, uint64_t n, std::string& out, IoError& err,
                const char* what) {
    // Written as two comparisons so that off + n is never computed: with off near 2^64 the sum
    // could wrap and pass a single check.
    if (off > src.size() || n > src.size() - off) {
        err = invalid(what);
        return false;
    }
    out.resize((size_t)n);
    // A zero-length range succeeds without touching the source, so an empty directory needs no
    // read.
    return n == 0 || src.read_at(off, out.data(), (size_t)n, err);
}

// The end records' entry counts against the `held` entries the directory's bytes hold. With ZIP64
// end records the classic 16-bit fields may also hold 0xFFFF, which defers to the ZIP64 ones.
bool counts_match(uint64_t held, uint64_t disk16, uint64_t total16, bool zip64, uint64_t disk64, uint64_t total64,
                  IoError& err) {
    // Example: with 3 entries held, classic counts of 0xFFFF and ZIP64 counts of 3 pass; the same
    // 0xFFFF without ZIP64 records fails as 65535 against 3.
    auto mismatch = [&](const char* record, uint64_t declared) {
        err = format_error(std::string("invalid Zip archive: Entry count of the ") + record + " (" +
                           std::to_string(declared) + ") differs from the central directory's (" +
                           std::to_string(held) + ")");
        return false;
    };
    for (uint64_t declared : {disk16, total16})
        if (declared != held && !(zip64 && declared == 0xFFFF)) return mismatch("end of central directory record", declared);
    if (zip64)
        for (uint64_t declared : {disk64, total64})
            if (declared != held) return mismatch("ZIP64 end of central directory record", declared);
    return true;
}

}  // namespace

// Uses the same overflow-free range test as read_range; a range past the block is an end-of-file
// error rather than a format error.
bool MemoryRandomSource::read_at(uint64_t offset, void* buf, size_t n, IoError& err) const {
    if (offset > n_ || n > n_ - offset) {
        err = eof_error();
        return false;
    }
    std::memcpy(buf, p_ + offset, n);
    return true;
}

std::string cp437_to_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Each input byte becomes exactly one code point, which put_utf8 appends as 1 to 3 bytes.
    for (unsigned char c : s) put_utf8(out, c < 0x80 ? c : kCp437[c - 0x80]);
    return out;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out += (char)c;
            ++i;
            continue;
        }
        // The longest valid prefix of a sequence is replaced by one U+FFFD (the usual practice).
        size_t len = 0;
        // lo and hi bound only the second byte: E0 and F0 raise the floor to exclude overlong
        // forms, ED lowers the ceiling to exclude surrogates, and F4 caps code points at U+10FFFF;
        // later bytes must be 80..BF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        // C0, C1, F5-FF and stray continuation bytes start no sequence, so each one becomes a
        // single U+FFFD.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            const unsigned char b = p[i + k];
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
        }
        // Example: for E2 82 41 the loop stops at k = 2 on 0x41, so E2 82 becomes one U+FFFD and i
        // moves to the 'A', which is then copied. A sequence cut short at the end of s stops where
        // i + k reaches n.
        if (k == len) out.append(s.data() + i, len);
        else out += "\xEF\xBF\xBD";
        i += k;
    }
    return out;
}

bool ZipReader::open(IoError& err) {
    const uint64_t size = src_.size();
    // 22 bytes is the smallest end record: an archive with no entries and no comment.
    if (size < 22) {
        err = invalid("Invalid zip header");
        return false;
    }
    // The end record lies within the last 22 + 65535 bytes.
    const uint64_t span = std::min<uint64_t>(size, 65557);
    std::string tail;
    if (!read_range(src_, size - span, span, tail, err, "Invalid zip header")) return false;
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    size_t at = std::string::npos;
    // Scans back from the last offset where a whole 22-byte record fits, so the signature nearest
    // the end wins; the i-- > 0 form reaches 0 without wrapping the unsigned index.
    for (size_t i = span - 22 + 1; i-- > 0;) {
        if (u32(t + i) == 0x06054b50) {
            at = i;
            break;
        }
    }
    if (at == std::string::npos) {
        err = invalid("Invalid zip header");
        return false;
    }
    const unsigned char* e = t + at;
    const uint64_t eocd_pos = size - span + at;
    // These are the two disk numbers; any nonzero value means a spanned archive.
    if (u16(e + 4) != 0 || u16(e + 6) != 0) {
        err = unsupported("Support for multi-disk files is not implemented");
        return false;
    }
    // The entry counts (on this disk, in total) are checked against the directory once it is read.
    const uint64_t disk_entries16 = u16(e + 8), entries16 = u16(e + 10);
    // These are the classic 32-bit values; they are replaced below when ZIP64 records exist, and
    // the directory's end is then limited to where those records start.
    uint64_t cd_size = u32(e + 12), cd_offset = u32(e + 16);
    uint64_t cd_limit = eocd_pos;  // the directory ends before the end records
    bool zip64 = false;
    uint64_t disk_entries64 = 0, entries64 = 0;
    // The ZIP64 locator occupies the 20 bytes just before the end record; at >= 20 keeps the read
    // inside the tail buffer.
    if (eocd_pos >= 20 && at >= 20 && u32(e - 20) == 0x07064b50) {
        const unsigned char* loc = e - 20;
        // The disk that holds the ZIP64 record must be 0, and the total disk count must be at most
        // 1.
        if (u32(loc + 4) != 0 || u32(loc + 16) > 1) {
            err = unsupported("Support for multi-disk files is not implemented");
            return false;
        }
        const uint64_t z64 = u64(loc + 8);
        std::string rec;
        // The 56-byte ZIP64 record must lie wholly before the locator; the order of the
        // comparisons keeps the subtraction from going below zero.
        if (z64 > eocd_pos - 20 || eocd_pos - 20 - z64 < 56) {
            err = invalid("Invalid ZIP64 end of central directory locator");
            return false;
        }
        if (!read_range(src_, z64, 56, rec, err, "Invalid ZIP64 end of central directory record")) return false;
        const auto* r = reinterpret_cast<const unsigned char*>(rec.data());
        if (u32(r) != 0x06064b50) {
            err = invalid("Invalid ZIP64 end of central directory record");
            return false;
        }
        if (u32(r + 16) != 0 || u32(r + 20) != 0) {
            err = unsupported("Support for multi-disk files is not implemented");
            return false;
        }
        zip64 = true;
        disk_entries64 = u64(r + 24);
        entries64 = u64(r + 32);
        cd_size = u64(r + 40);
        cd_offset = u64(r + 48);
        cd_limit = z64;
    }
    // The directory must end at or before the ZIP64 record, or before the end record when there is
    // none; a bad offset or size is rejected before any read.
    if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset) {
        err = invalid("Invalid central directory size or offset");
        return false;
    }
    std::string cd;
    if (!read_range(src_, cd_offset, cd_size, cd, err, "Invalid central directory size or offset")) return false;
    const auto* c = reinterpret_cast<const unsigned char*>(cd.data());
    // Entries are read until the directory's bytes are exhausted, whatever the end records count:
    // a count that disagrees is an error, never a reason to leave entries out.
    size_t pos = 0;
    while (pos < cd.size()) {
        // 46 bytes is the fixed part of a directory header.
        if (cd.size() - pos < 46 || u32(c + pos) != 0x02014b50) {
            err = invalid("Invalid Central Directory header");
            return false;
        }
        const unsigned char* h = c + pos;
        const size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
        // This subtraction cannot wrap, because the check above left at least 46 bytes.
        if (cd.size() - pos - 46 < name_len + extra_len + comment_len) {
            err = invalid("Invalid Central Directory header");
            return false;
        }
        ZipEntry z;
        z.flags = u16(h + 8);
        z.method = u16(h + 10);
        z.crc = u32(h + 16);
        // These 32-bit values are kept in 64-bit fields so that the ZIP64 extra field can replace
        // them.
        z.compressed = u32(h + 20);
        z.uncompressed = u32(h + 24);
        z.header_offset = u32(h + 42);
        std::string_view raw(cd.data() + pos + 46, name_len);
        // raw_name keeps the undecoded bytes: open_member compares those, not the decoded name,
        // with the local header.
        z.name = (z.flags & 0x0800) ? utf8_lossy(raw) : cp437_to_utf8(raw);
        z.raw_name = std::string(raw);
        // ZIP64 extended information: the fields whose classic value is all ones, in order.
        const unsigned char* x = h + 46 + name_len;
        size_t xl = extra_len;
        // Walks the tag and length records; 1 to 3 trailing bytes, too short for a record header,
        // are left unread.
        while (xl >= 4) {
            const uint16_t id = u16(x), len = u16(x + 2);
            if (len > xl - 4) {
                err = invalid("Invalid extra field");
                return false;
            }
            if (id == 0x0001) {
                const unsigned char* f = x + 4;
                size_t left = len;
                // take replaces a field only when it holds the 0xFFFFFFFF sentinel, and it
                // consumes the next 8 bytes. Example: when only header_offset holds the sentinel,
                // the field's first 8 bytes are the offset; when uncompressed and header_offset
                // both hold it, 16 bytes are read in that order.
                auto take = [&](uint64_t& v) -> bool {
                    if (v != 0xFFFFFFFFu) return true;
                    if (left < 8) return false;
                    v = u64(f);
                    f += 8;
                    left -= 8;
                    return true;
                };
                // Short-circuiting keeps the fixed order: uncompressed, compressed, header offset.
                // A sentinel field with too few bytes left is an error.
                if (!take(z.uncompressed) || !take(z.compressed) || !take(z.header_offset)) {
                    err = invalid("Invalid ZIP64 extra field");
                    return false;
                }
            }
            x += 4 + len;
            xl -= 4 + len;
        }
        pos += 46 + name_len + extra_len + comment_len;
        entries_.push_back(std::move(z));
    }
    // The counts are compared only now, after every entry in the directory's bytes has been
    // parsed.
    if (!counts_match(entries_.size(), disk_entries16, entries16, zip64, disk_entries64, entries64, err)) return false;
    // Each member's data ends where the next local header or the directory begins, so no two
    // entries can share bytes (one member listed many times would multiply the memory it takes).
    std::vector<size_t> order(entries_.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries_[a].header_offset < entries_[b].header_offset; });
    for (size_t k = 0; k < order.size(); ++k) {
        ZipEntry& z = entries_[order[k]];
        const bool shared = (k > 0 && entries_[order[k - 1]].header_offset == z.header_offset) ||
                            (k + 1 < order.size() && entries_[order[k + 1]].header_offset == z.header_offset);
        // Example: header offsets 0, 100, 100 and 500 with the directory at 900 give limits 100,
        // 100, 100 and 900. The two entries at 100 are limited to their own offset, so their data
        // start always lies past it and open_member reports them as overlapped.
        z.data_limit = shared ? z.header_offset : k + 1 < order.size() ? entries_[order[k + 1]].header_offset : cd_offset;
    }
    return true;
}

bool ZipReader::open_member(size_t i, uint64_t& data_offset, IoError& err) const {
    const ZipEntry& z = entries_[i];
    // Flag bit 0 marks an encrypted member.
    if (z.flags & 0x0001) {
        err = unsupported("Password required to decrypt file");
        return false;
    }
    if (z.method != 0 && z.method != 8) {
        err = format_error("compression method not supported: " + std::to_string(z.method));
        return false;
    }
    std::string lh;
    // 30 bytes is the fixed part of a local header.
    if (!read_range(src_, z.header_offset, 30, lh, err, "Invalid local file header")) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(lh.data());
    if (u32(h) != 0x04034b50) {
        err = invalid("Invalid local file header");
        return false;
    }
    // The name and extra lengths come from the local header and may differ from the directory's.
    // read_range above proved that header_offset + 30 lies within the file, so this sum cannot
    // wrap.
    const uint64_t start = z.header_offset + 30 + u16(h + 26) + u16(h + 28);
    if (start > src_.size() || z.compressed > src_.size() - start) {
        err = invalid("Member data extends past the end of the archive");
        return false;
    }
    // data_limit was set by open; a member that shares its header offset with another always fails
    // here.
    if (start > z.data_limit || z.compressed > z.data_limit - start) {
        err = format_error("invalid Zip archive: Overlapped entries: " + z.name + " (possible zip bomb)");
        return false;
    }
    // A local header that names another file than the directory does is a damaged or forged
    // archive: which of the two names holds is not for the reader to guess.
    std::string local_name;
    // The name follows the 30-byte header, and its length is taken from that same header.
    if (!read_range(src_, z.header_offset + 30, u16(h + 26), local_name, err, "Invalid local file header")) return false;
    if (local_name != z.raw_name) {
        const std::string shown = (z.flags & 0x0800) ? utf8_lossy(local_name) : cp437_to_utf8(local_name);
        err = format_error("invalid Zip archive: File name in directory '" + z.name + "' and header '" + shown +
                           "' differ");
        return false;
    }
    // A stored member is copied unchanged, so its two sizes must agree.
    if (z.method == 0 && z.compressed != z.uncompressed) {
        err = invalid("Stored member with differing sizes");
        return false;
    }
    // DEFLATE cannot expand beyond about 1032:1.
    if (z.method == 8 && (unsigned __int128)z.uncompressed > (unsigned __int128)z.compressed * 1032 + 64) {
        err = invalid("Declared size exceeds what the compressed data can hold");
        return false;
    }
    data_offset = start;
    return true;
}

// Keeps the z_stream out of the header. live records that inflateInit2 succeeded, so the
// destructor ends only a stream that was initialised.
struct MemberReader::State {
    z_stream zs{};
    bool live = false;
};

// The reader holds references to the source and the entry, so both must outlive it; nothing is
// allocated until the first inflating read.
MemberReader::MemberReader(const RandomSource& src, const ZipEntry& z, uint64_t data_offset)
    : src_(src), z_(z), data_offset_(data_offset) {}

MemberReader::~MemberReader() {
    if (zs_ && zs_->live) inflateEnd(&zs_->zs);
}

bool MemberReader::read(void* buf, size_t n, size_t& got, IoError& err) {
    // In pieces that stay in cache between their placing and their checksum.
    constexpr size_t kPiece = size_t{1} << 18;
    got = 0;
    auto* out = static_cast<unsigned char*>(buf);
    // A read never asks past the declared size, so a stream that would inflate further is cut off
    // there. Once produced_ reaches the size, read returns got 0.
    n = (size_t)std::min<uint64_t>(n, z_.uncompressed - produced_);
    while (got < n) {
        const size_t want = std::min(kPiece, n - got);
        size_t k = want;
        if (z_.method == 0) {
            // open_member has checked the stored range against the file.
            if (!src_.read_at(data_offset_ + produced_, out + got, want, err)) return false;
        } else if (!inflate_into(out + got, want, k, err)) {
            return false;
        }
        // The CRC-32 runs over each piece right after it is placed, on the bytes actually
        // produced.
        if (k) crc_ = (uint32_t)crc32_z(crc_, out + got, k);
        produced_ += k;
        got += k;
        // For stored members k always equals want, so only an ended DEFLATE stream leaves early.
        if (k < want) break;  // the stream has ended
        // Asked after each full piece; on interruption, got still counts the bytes already placed.
        if (interrupted(src_.signals(), err)) return false;
    }
    return true;
}

bool MemberReader::inflate_into(unsigned char* out, size_t n, size_t& got, IoError& err) {
    constexpr size_t kChunk = size_t{1} << 20;
    got = 0;
    if (!started_) {
        started_ = true;
        zs_ = std::make_unique<State>();
        // The input buffer is sized to the compressed length, at most 1 MiB and at least 1 byte,
        // so a zero-length member still gets a valid pointer.
        in_.reset(new unsigned char[(size_t)std::clamp<uint64_t>(z_.compressed, 1, kChunk)]);
        // Negative window bits select raw DEFLATE without a zlib header, which is how ZIP stores
        // it. A failed init leaves live false, and every call then reports the memory error.
        zs_->live = inflateInit2(&zs_->zs, -MAX_WBITS) == Z_OK;
    }
    if (!zs_->live) {
        err = {IoError::Kind::Memory, "Unable to allocate the decompressor of member '" + z_.name + "'"};
        return false;
    }
    z_stream& zs = zs_->zs;
    // The decompressor is called until the output is full or the stream ends: it may hold output
    // after its last input is consumed.
    while (got < n && !ended_) {
        // Refills only after the decompressor has taken everything it was given; in_done_ never
        // passes the compressed size.
        if (zs.avail_in == 0 && in_done_ < z_.compressed) {
            const size_t k = (size_t)std::min<uint64_t>(kChunk, z_.compressed - in_done_);
            if (!src_.read_at(data_offset_ + in_done_, in_.get(), k, err)) return false;
            in_done_ += k;
            zs.next_in = in_.get();
            zs.avail_in = (uInt)k;
        }
        const uInt want = (uInt)(n - got);  // at most a piece
        zs.next_out = out + got;
        zs.avail_out = want;
        const uInt had_in = zs.avail_in;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        got += want - zs.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
        } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
            // Without progress (no input taken, no output made) nothing more can come: the
            // compressed data ended inside the stream.
            if (zs.avail_out == want && zs.avail_in == had_in) {
                err = invalid("Compressed data ended before the end of the stream");
                return false;
            }
        } else {
            // When zlib has a message naming the damage, it is used.
            err = invalid(zs.msg ? zs.msg : "corrupt deflate stream");
            return false;
        }
    }
    return true;
}

bool MemberReader::finish(IoError& err) {
    constexpr size_t kScratch = size_t{1} << 16;
    std::unique_ptr<unsigned char[]> scratch;
    for (;;) {
        // Stops when the declared size is reached or the stream has ended; in either case the
        // check below decides.
        if (produced_ == z_.uncompressed || ended_) break;
        if (!scratch) scratch.reset(new unsigned char[kScratch]);
        size_t got;
        if (!read(scratch.get(), kScratch, got, err)) return false;
        // A read that produces nothing ends the loop, because no more data can come.
        if (got == 0) break;
    }
    // Example: a stream that ends after 900 of 1000 declared bytes leaves produced_ at 900 and
    // fails here even when its CRC matches.
    if (produced_ != z_.uncompressed || crc_ != z_.crc) {
        err = format_error("Invalid checksum");
        return false;
    }
    return true;
}

}  // namespace brontel::io
