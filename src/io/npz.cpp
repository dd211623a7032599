// savez_npz and load_npz: NPY streams as stored members of a ZIP archive.
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "core/object.h"
#include "core/system_memory.h"
#include "io/io.h"
#include "io/npy.h"
#include "io/zip_reader.h"
#include "io/zip_writer.h"

namespace brontel {

namespace {

uint32_t crc_of(uint32_t crc, const void* p, size_t n) {
    return (uint32_t)crc32_z(crc, static_cast<const Bytef*>(p), n);
}

// Writes member i; a failure leaves the archive at a member boundary.
Status write_member(io::ZipWriter& zw, PyObject* item, PyObject* name_obj) {
    if (!is_ndarray(item)) return type_mismatch_error(item, "ndarray");
    BR_ASSIGN(SharedBorrow borrow, SharedBorrow::take(item));
    const Array& data = ndarray_of(item).data;
    if (!PyUnicode_Check(name_obj)) return type_mismatch_error(name_obj, "str");
    Py_ssize_t len;
    const char* s = PyUnicode_AsUTF8AndSize(name_obj, &len);
    if (!s) return take_current_error();
    std::string name(s, (size_t)len);
    if (!(name.size() >= 4 && name.compare(name.size() - 4, 4, ".npy") == 0)) name += ".npy";
    auto header = io::format_npy_header(data.shape());
    if (!header) return value_error("shape too long for an NPY header");
    io::IoError err;
    if (!zw.check_name(name, err)) return io::to_error(err);
    // The CRC-32 is taken first, so the member is written once, front to back.
    uint32_t crc = crc_of(0, header->data(), header->size());
    io::for_each_element_block(data, [&](const void* p, size_t n) {
        crc = crc_of(crc, p, n);
        return true;
    });
    uint64_t size = header->size() + (uint64_t)data.size() * sizeof(double);
    zw.preallocate(size);
    bool ok = zw.add_member(
        name, crc, size,
        [&](auto&& sink) { return sink(header->data(), header->size()) && io::for_each_element_block(data, sink); },
        err);
    if (!ok) return io::to_error(err);
    return {};
}

}  // namespace

Result<None_t> savez_npz(std::string_view filename, PyObject* arrays, PyObject* names) {
    if (!PyList_Check(arrays)) return type_mismatch_error(arrays, "list");
    if (!PyList_Check(names)) return type_mismatch_error(names, "list");
    if (PyList_GET_SIZE(arrays) != PyList_GET_SIZE(names)) return value_error("arrays and names length mismatch");
    io::IoError err;
    io::File f;
    if (!io::File::create(filename, f, err)) return io::to_error(err, "Failed to create file: ");
    io::ZipWriter zw(f);
    Status first;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(arrays) && i < PyList_GET_SIZE(names); ++i) {
        PyObject* item = Py_NewRef(PyList_GET_ITEM(arrays, i));
        PyObject* name = Py_NewRef(PyList_GET_ITEM(names, i));
        first = write_member(zw, item, name);
        Py_DECREF(item);
        Py_DECREF(name);
        if (!first) break;
    }
    // The archive is completed with the members finished so far, also after an error.
    io::IoError ferr;
    const bool finished = zw.finish(ferr);
    if (!first) {
        if (!finished) std::fprintf(stderr, "brontel: savez_npz could not complete the archive: %s\n", ferr.text.c_str());
        return first.take_error();
    }
    if (!finished) return io::to_error(ferr);
    return None;
}

namespace {

// Reads member i whole and gives its array; false when the member is not an NPY stream (skipped).
// The elements are inflated straight into the array's storage. Every failure of the contents
// (a damaged stream, a wrong checksum) is reported before one of the header's shape.
Result<bool> npy_member(const io::ZipReader& zr, size_t i, uint64_t data_offset, Array& out) {
    io::IoError err;
    io::MemberReader m = zr.member(i, data_offset);
    auto finished = [&]() -> Status {
        if (!m.finish(err)) return io::to_error(err);
        return {};
    };
    char pre[io::kNpyPrefix];
    size_t got;
    if (!m.read(pre, sizeof pre, got, err)) return io::to_error(err);
    std::string header;
    bool npy = got == sizeof pre && std::memcmp(pre, "\x93NUMPY", 6) == 0;
    if (npy) {
        header.resize((size_t)(unsigned char)pre[8] | ((size_t)(unsigned char)pre[9] << 8));
        if (!m.read(header.data(), header.size(), got, err)) return io::to_error(err);
        npy = got == header.size();
    }
    if (!npy) {
        BR_TRY(finished());
        return false;
    }
    // Storage the contents will fill is not cleared first; the rest reads as zeros untouched.
    const auto dims = io::parse_npy_shape(header);
    const uint64_t after_header = zr.entry(i).uncompressed - sizeof pre - header.size();
    uint64_t count = 1;
    bool filled = true;
    if (dims)
        for (uint64_t d : *dims)
            if (__builtin_mul_overflow(count, d, &count)) filled = false;
    filled = filled && count <= after_header / sizeof(double);
    Result<Array> arr = io::array_for_shape(dims, !filled);
    if (!arr) {
        BR_TRY(finished());
        return arr.take_error();
    }
    out = std::move(*arr);
    const size_t n = (size_t)out.size();
    auto* bytes = reinterpret_cast<unsigned char*>(out.base());
    if (!m.read(bytes, n * sizeof(double), got, err)) return io::to_error(err);
    // A last element cut short is 0.0, as are those the contents do not reach.
    const size_t whole = got / sizeof(double);
    std::memset(bytes + whole * sizeof(double), 0, filled ? (n - whole) * sizeof(double) : got % sizeof(double));
    io::to_little_endian(out.base(), whole);
    BR_TRY(finished());
    return true;
}

// The bytes of the array a member's header describes, from the first bytes of the member: 0 for a
// member that is skipped; nullopt when the shape overflows (reading the member reports it).
std::optional<uint64_t> declared_bytes(const std::string& c) {
    if (c.size() < 10 || std::memcmp(c.data(), "\x93NUMPY", 6) != 0) return 0;
    const size_t hl = (size_t)(unsigned char)c[8] | ((size_t)(unsigned char)c[9] << 8);
    if (c.size() < 10 + hl) return 0;
    auto dims = io::parse_npy_shape(std::string_view(c.data() + 10, hl));
    uint64_t count = 1;
    if (dims)
        for (uint64_t d : *dims)
            if (d != 0 && (__builtin_mul_overflow(count, d, &count) || count > (uint64_t)INT64_MAX)) return std::nullopt;
    if (dims)
        for (uint64_t d : *dims)
            if (d == 0) return 0;
    uint64_t bytes;
    return __builtin_mul_overflow(count, sizeof(double), &bytes) ? UINT64_MAX : bytes;
}

// What the arrays of the archive need together, from the members' headers alone. Declared shapes
// are not backed by the file (missing elements are zeros), so a small archive can describe more
// than the machine holds: the total is known before any array is built. The look stops at the
// first member it cannot read; reading the members then reports that one in its place.
uint64_t declared_total(const io::ZipReader& zr) {
    uint64_t total = 0;
    std::string head;
    for (size_t i = 0; i < zr.count(); ++i) {
        io::IoError err;
        uint64_t data_offset;
        if (!zr.open_member(i, data_offset, err)) break;
        std::string_view name = zr.entry(i).name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".npy") continue;
        if (!zr.read_member_prefix(i, data_offset, io::kNpyPrefix + 0xFFFF, head, err)) break;
        const std::optional<uint64_t> bytes = declared_bytes(head);
        if (!bytes) break;
        if (__builtin_add_overflow(total, *bytes, &total)) return UINT64_MAX;
    }
    return total;
}

Result<PyObject*> pairs_to_list(std::vector<std::pair<std::string, NdArray>>& pairs) {
    PyObject* list = PyList_New((Py_ssize_t)pairs.size());
    if (!list) return take_current_error();
    for (size_t i = 0; i < pairs.size(); ++i) {
        PyObject* name = PyUnicode_DecodeUTF8(pairs[i].first.data(), (Py_ssize_t)pairs[i].first.size(), "replace");
        PyObject* arr = name ? to_py(std::move(pairs[i].second)) : nullptr;
        PyObject* t = arr ? PyTuple_Pack(2, name, arr) : nullptr;
        Py_XDECREF(name);
        Py_XDECREF(arr);
        if (!t) {
            Py_DECREF(list);
            return take_current_error();
        }
        PyList_SET_ITEM(list, (Py_ssize_t)i, t);
    }
    return list;
}

}  // namespace

Result<PyObject*> load_npz(std::string_view filename) {
    io::IoError err;
    io::File f;
    if (!io::File::open_read(filename, f, err)) return io::to_error(err, "Failed to open file: ");
    uint64_t size;
    if (!f.size(size, err)) return io::to_error(err);
    io::FileRandomSource src(f, size);
    io::ZipReader zr(src);
    std::vector<std::pair<std::string, NdArray>> pairs;
    try {
        if (!zr.open(err)) return io::to_error(err);
        if (declared_total(zr) > memory_and_swap()) return memory_error();
        for (size_t i = 0; i < zr.count(); ++i) {
            uint64_t data_offset;
            if (!zr.open_member(i, data_offset, err)) return io::to_error(err);
            std::string_view name = zr.entry(i).name;
            if (name.size() < 4 || name.substr(name.size() - 4) != ".npy") continue;
            while (name.size() >= 4 && name.substr(name.size() - 4) == ".npy") name.remove_suffix(4);
            Array arr;
            BR_ASSIGN(bool is_npy, npy_member(zr, i, data_offset, arr));
            if (is_npy) pairs.emplace_back(std::string(name), NdArray(std::move(arr)));
        }
    } catch (const std::bad_alloc&) {
        return memory_error();
    } catch (const std::length_error&) {
        return memory_error();
    }
    f.close();
    return pairs_to_list(pairs);
}

}  // namespace brontel
