// The NPZ member reader over an archive built here: each member's contents are read from the file
// once (a long header is not inflated a second time), the members come out in order with their
// elements (version 1.0 and 2.0 streams alike), a member shorter than its shape is refused before
// storage is placed for it, and a member whose DEFLATE stream ends before its declared size leaves
// the storage placed for it untouched beyond what it delivered. Prints "ok" and exits 0, or names the
// failed check and exits 1.
#include <zlib.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/numerics/vector_level.h"
#include "io/npz_reader.h"

#include "check.h"

using namespace brontel::io;

namespace {

void put16(std::string& s, uint32_t v) { s += (char)(v & 0xFF), s += (char)(v >> 8 & 0xFF); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

std::string deflated(const std::string& in) {
    z_stream zs{};
    CHECK(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::string out(deflateBound(&zs, in.size()), '\0');
    zs.next_in = (Bytef*)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = (Bytef*)out.data();
    zs.avail_out = (uInt)out.size();
    CHECK(deflate(&zs, Z_FINISH) == Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// An NPY stream whose header (`header_len` bytes) names `shape`, followed by `data`; version 2.0
// (a 4-byte header length) when `v2`.
std::string npy(const std::string& shape, size_t header_len, const std::string& data, bool v2 = false) {
    std::string h = "{'descr': '<f8', 'fortran_order': False, 'shape': " + shape + ", }";
    h.resize(header_len - 1, ' ');
    h += '\n';
    std::string s(v2 ? "\x93NUMPY\x02\x00" : "\x93NUMPY\x01\x00", 8);
    if (v2) put32(s, (uint32_t)header_len);
    else put16(s, (uint32_t)header_len);
    return s + h + data;
}

std::string doubles(size_t n, double first) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t b = std::bit_cast<uint64_t>(first + (double)i);
        for (int k = 0; k < 8; ++k) s += (char)(b >> (8 * k) & 0xFF);
    }
    return s;
}

struct Member {
    std::string name;
    std::string contents;
    bool deflate;
    uint32_t declared_size = 0;  // 0: the contents' size
};

struct Archive {
    std::string bytes;
    std::vector<std::pair<size_t, size_t>> data;  // each member's stored bytes: offset, length
};

Archive build(const std::vector<Member>& members) {
    Archive a;
    std::string cd;
    for (const Member& m : members) {
        const std::string stored = m.deflate ? deflated(m.contents) : m.contents;
        const uint32_t crc = (uint32_t)crc32(0, (const Bytef*)m.contents.data(), (uInt)m.contents.size());
        const uint32_t size = m.declared_size ? m.declared_size : (uint32_t)m.contents.size();
        const uint32_t at = (uint32_t)a.bytes.size();
        auto fields = [&](std::string& s) {
            put16(s, 20), put16(s, 0), put16(s, m.deflate ? 8 : 0), put16(s, 0), put16(s, 0x21);
            put32(s, crc), put32(s, (uint32_t)stored.size()), put32(s, size);
            put16(s, (uint32_t)m.name.size()), put16(s, 0);
        };
        put32(a.bytes, 0x04034b50);
        fields(a.bytes);
        a.bytes += m.name;
        a.data.emplace_back(a.bytes.size(), stored.size());
        a.bytes += stored;
        put32(cd, 0x02014b50);
        put16(cd, 20);
        fields(cd);
        put16(cd, 0), put16(cd, 0), put16(cd, 0), put32(cd, 0), put32(cd, at);
        cd += m.name;
    }
    const uint32_t cd_at = (uint32_t)a.bytes.size();
    a.bytes += cd;
    put32(a.bytes, 0x06054b50), put32(a.bytes, 0);
    put16(a.bytes, (uint32_t)members.size()), put16(a.bytes, (uint32_t)members.size());
    put32(a.bytes, (uint32_t)cd.size()), put32(a.bytes, cd_at), put16(a.bytes, 0);
    return a;
}

// A memory source that counts how often each byte is read.
class CountingSource final : public RandomSource {
public:
    explicit CountingSource(const std::string& b) : inner_(b.data(), b.size()), reads_(b.size(), 0) {}
    uint64_t size() const override { return inner_.size(); }
    bool read_at(uint64_t offset, void* buf, size_t n, IoError& err) const override {
        for (size_t k = 0; k < n && offset + k < reads_.size(); ++k) ++reads_[offset + k];
        return inner_.read_at(offset, buf, n, err);
    }
    void reset() const { std::fill(reads_.begin(), reads_.end(), 0); }
    int reads(size_t at) const { return reads_[at]; }

private:
    MemoryRandomSource inner_;
    mutable std::vector<int> reads_;
};

// What the reader handed out: each member and the storage placed for it, filled with a marker.
constexpr double kMarker = -7.25;

struct Placed {
    NpzMember member;
    std::unique_ptr<double[]> elements;
};

bool read_all(const Archive& a, const CountingSource& src, std::vector<Placed>& placed, IoError& err) {
    ZipReader zr(src);
    CHECK(zr.open(err));
    src.reset();
    auto place = [&](const NpzMember& m) -> double* {
        placed.push_back({m, std::make_unique<double[]>(m.count)});
        std::fill_n(placed.back().elements.get(), m.count, kMarker);
        return placed.back().elements.get();
    };
    return read_npz_members(zr, uint64_t(1) << 40, place, err);
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    // A long header (inflated, it fills most of the decompressor's window), a short stored member,
    // members that are skipped, and one whose trailing bytes lie beyond its last element.
    const Archive a = build({
        {"a.npy", npy("(3000,)", 65526, doubles(3000, 1.0)), true},
        {"notes.txt", "text", false},
        {"b.npy.npy", npy("(2, 5)", 116, doubles(10, 0.5) + "\x01\x02\x03\x04", true), false},
        {"c.npy", "\x93NUMPZ not an NPY stream", true},
        {"d.npy", npy("(2,)", 118, doubles(2, 9.0) + "tail"), true},
    });
    CountingSource src(a.bytes);
    std::vector<Placed> placed;
    IoError err;
    CHECK(read_all(a, src, placed, err));
    // Every member is read once, but the one skipped by its name, which is not read at all.
    for (size_t m = 0; m < a.data.size(); ++m)
        for (size_t k = a.data[m].first; k < a.data[m].first + a.data[m].second; ++k)
            CHECK(src.reads(k) == (m == 1 ? 0 : 1));
    CHECK(placed.size() == 3);
    const struct {
        const char* name;
        uint64_t count;
        double first;
    } want[] = {{"a", 3000, 1.0}, {"b", 10, 0.5}, {"d", 2, 9.0}};
    for (size_t k = 0; k < 3; ++k) {
        const Placed& p = placed[k];
        CHECK(p.member.name == want[k].name && p.member.count == want[k].count);
        for (uint64_t i = 0; i < p.member.count; ++i) CHECK(p.elements[i] == want[k].first + (double)i);
    }
    CHECK(placed[1].member.dims && *placed[1].member.dims == (std::vector<uint64_t>{2, 5}));

    // A member whose data ends before its shape's count is refused with no storage placed.
    const Archive short_data = build({{"s.npy", npy("(2, 25)", 118, doubles(10, 0.5)), true}});
    CountingSource short_src(short_data.bytes);
    placed.clear();
    CHECK(!read_all(short_data, short_src, placed, err));
    CHECK(err.text == "Failed to read all data of member 's.npy': expected 50 elements, could only read 10");
    CHECK(placed.empty());

    // The entry declares 4000 elements; the stream ends after 16 of them. Storage beyond those
    // stays as it was handed out.
    const std::string cut = npy("(4000,)", 118, doubles(16, 3.0));
    const Archive early = build({{"e.npy", cut, true, (uint32_t)(cut.size() + 3984 * 8)}});
    CountingSource early_src(early.bytes);
    placed.clear();
    CHECK(!read_all(early, early_src, placed, err));
    CHECK(err.text == "Invalid checksum" && placed.size() == 1 && placed[0].member.count == 4000);
    for (uint64_t i = 0; i < 4000; ++i) CHECK(placed[0].elements[i] == (i < 16 ? 3.0 + (double)i : kMarker));
    std::puts("ok");
    return 0;
}
