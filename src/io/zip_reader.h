// The ZIP reader of NPZ archives. It trusts nothing: every offset and length is checked against
// the file size and its enclosing record before use, nothing is reserved from a declared count or
// size, and a member inflates to at most its declared size. Plain C++ over a random-access source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/file.h"

namespace brontel::io {

// A source that reads exact byte ranges: a file (pread) or a block of memory.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual uint64_t size() const = 0;
    // Exactly n bytes at `offset` (the caller has checked the range against size()).
    virtual bool read_at(uint64_t offset, void* buf, size_t n, IoError& err) const = 0;
};

class FileRandomSource final : public RandomSource {
public:
    FileRandomSource(const File& f, uint64_t size) : f_(f), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, void* buf, size_t n, IoError& err) const override {
        return f_.read_at(offset, buf, n, err);
    }

private:
    const File& f_;
    uint64_t size_;
};

class MemoryRandomSource final : public RandomSource {
public:
    MemoryRandomSource(const void* p, size_t n) : p_(static_cast<const unsigned char*>(p)), n_(n) {}
    uint64_t size() const override { return n_; }
    bool read_at(uint64_t offset, void* buf, size_t n, IoError& err) const override;

private:
    const unsigned char* p_;
    size_t n_;
};

struct ZipEntry {
    std::string name;  // UTF-8 (bit 11) or code page 437, as UTF-8
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint64_t header_offset = 0;
};

class ZipReader {
public:
    explicit ZipReader(const RandomSource& src) : src_(src) {}
    // Reads the end records and the central directory.
    bool open(IoError& err);
    size_t count() const { return entries_.size(); }
    const ZipEntry& entry(size_t i) const { return entries_[i]; }
    // Checks encryption, method and the local header; gives where the member's data starts.
    bool open_member(size_t i, uint64_t& data_offset, IoError& err) const;
    // The member's contents (inflated), CRC-32 checked: "Invalid checksum" on a mismatch or a
    // stream that ends before the declared size.
    bool read_member(size_t i, uint64_t data_offset, std::string& out, IoError& err) const;
    // The first `limit` bytes of the member's contents (fewer when it is shorter), inflated and not
    // checked: a look at a member's header before the member is read.
    bool read_member_prefix(size_t i, uint64_t data_offset, uint64_t limit, std::string& out, IoError& err) const;

private:
    bool read_contents(const ZipEntry& z, uint64_t data_offset, uint64_t limit, std::string& out, IoError& err) const;
    const RandomSource& src_;
    std::vector<ZipEntry> entries_;
};

// Code page 437 (bytes 0x80-0xFF) to UTF-8; ASCII unchanged.
std::string cp437_to_utf8(std::string_view s);
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace brontel::io
