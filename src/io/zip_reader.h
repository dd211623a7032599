// The ZIP reader of NPZ archives. It trusts nothing: every offset and length is checked against
// the file size and its enclosing record before use, no member's data may reach into another
// entry, nothing is reserved from a declared count or size, and a member inflates to at most its
// declared size, streamed into the caller's buffers. Plain C++ over a random-access source.
#pragma once

#include <cstdint>
#include <memory>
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
    // What long reads of the source ask between their pieces (none by default).
    virtual SignalCheck signals() const { return nullptr; }
};

class FileRandomSource final : public RandomSource {
public:
    FileRandomSource(const File& f, uint64_t size) : f_(f), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read_at(uint64_t offset, void* buf, size_t n, IoError& err) const override {
        return f_.read_at(offset, buf, n, err);
    }
    SignalCheck signals() const override { return f_.signals(); }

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
    std::string raw_name;  // the bytes of the directory, which the local header must repeat
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint64_t header_offset = 0;
    // Where the next entry's local header (or the central directory) begins: the member's data
    // must end there. An entry that shares its header with another has its own offset here.
    uint64_t data_limit = 0;
};

// The contents of one member, front to back, read or inflated straight into the caller's buffers.
// The contents end at the declared size or where a DEFLATE stream ends, whichever comes first.
class MemberReader final : public ByteSource {
public:
    MemberReader(const RandomSource& src, const ZipEntry& z, uint64_t data_offset);
    ~MemberReader() override;
    MemberReader(const MemberReader&) = delete;
    MemberReader& operator=(const MemberReader&) = delete;
    // Up to n bytes; fewer only at the end of the contents. A DEFLATE stream whose compressed data
    // runs out before its end, or that is damaged, is an "invalid Zip archive" error. The source's
    // signals are asked between pieces of 256 KiB (Interrupted).
    bool read(void* buf, size_t n, size_t& got, IoError& err) override;
    SignalCheck signals() const override { return src_.signals(); }
    // Reads what is left, then checks the contents against the directory: "Invalid checksum" when
    // their CRC-32 or their size (a stream that ends before the declared size) differs.
    bool finish(IoError& err);

private:
    bool inflate_into(unsigned char* out, size_t n, size_t& got, IoError& err);
    const RandomSource& src_;
    const ZipEntry& z_;
    uint64_t data_offset_;
    uint64_t in_done_ = 0;  // compressed bytes handed to the decompressor
    uint64_t produced_ = 0;
    uint32_t crc_ = 0;
    bool ended_ = false;  // the DEFLATE stream has ended
    bool started_ = false;
    std::unique_ptr<unsigned char[]> in_;
    struct State;
    std::unique_ptr<State> zs_;
};

class ZipReader {
public:
    explicit ZipReader(const RandomSource& src) : src_(src) {}
    // Reads the end records and the central directory.
    bool open(IoError& err);
    size_t count() const { return entries_.size(); }
    const ZipEntry& entry(size_t i) const { return entries_[i]; }
    // Checks encryption, method and the local header (its name must be the directory's, byte for
    // byte); gives where the member's data starts.
    bool open_member(size_t i, uint64_t& data_offset, IoError& err) const;
    // A reader of the contents of a member that open_member has accepted.
    MemberReader member(size_t i, uint64_t data_offset) const { return {src_, entries_[i], data_offset}; }

private:
    const RandomSource& src_;
    std::vector<ZipEntry> entries_;
};

// Code page 437 (bytes 0x80-0xFF) to UTF-8; ASCII unchanged.
std::string cp437_to_utf8(std::string_view s);
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace brontel::io
