// The ZIP writer of NPZ archives: stored members written front to back (each member's CRC-32 and
// size are known before its local header is written, so no seeking and no data descriptors), the
// central directory, and ZIP64 end records and offsets where the classic fields cannot hold them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "io/file.h"

namespace brontel::io {

class ZipWriter {
public:
    explicit ZipWriter(File& f) : file_(f), w_(f) {}

    // Checks a new member's name: "invalid Zip archive: Duplicate filename: <name>" when it is
    // already used, or when the name cannot be stored. Nothing is written.
    bool check_name(std::string_view name, IoError& err) const;
    // Writes one stored member of `size` bytes whose CRC-32 is `crc`; `body(sink)` hands the
    // contents to sink(const void*, size_t) -> bool. A size above 0xFFFFFFFF is refused before any
    // byte: "Large file option has not been set".
    template <class Body>
    bool add_member(std::string_view name, uint32_t crc, uint64_t size, Body&& body, IoError& err) {
        if (!check_name(name, err)) return false;
        if (size > 0xFFFFFFFFu) {
            err = format_error("Large file option has not been set");
            return false;
        }
        Entry e{std::string(name), crc, (uint32_t)size, w_.written(), flags_of(name)};
        if (!write_local_header(e, err)) return false;
        if (!body([&](const void* p, size_t n) { return w_.write(p, n, err); })) return false;
        names_.insert(e.name);
        entries_.push_back(std::move(e));
        return true;
    }
    // Reserves room for a member of `size` bytes at the current end.
    void preallocate(uint64_t size) { file_.preallocate(w_.written(), size + 30 + 0xFFFF); }
    // The central directory and the end records; then everything is flushed.
    bool finish(IoError& err);

private:
    struct Entry {
        std::string name;
        uint32_t crc;
        uint32_t size;
        uint64_t offset;
        uint16_t flags;
    };
    static uint16_t flags_of(std::string_view name);
    bool write_local_header(const Entry& e, IoError& err);

    File& file_;
    BufferedWriter w_;
    std::vector<Entry> entries_;
    std::unordered_set<std::string> names_;
};

}  // namespace brontel::io
