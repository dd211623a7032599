// savez_npz and load_npz: NPY streams as stored members of a ZIP archive.
#include <zlib.h>

#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/binding/object.h"
#include "core/record/system_memory.h"
#include "io/io.h"
#include "io/npy.h"
#include "io/npz_reader.h"
#include "io/replace.h"
#include "io/zip_reader.h"
#include "io/zip_writer.h"

namespace brontel {

namespace {

uint32_t crc_of(uint32_t crc, const void* p, size_t n) {
    return (uint32_t)crc32_z(crc, static_cast<const Bytef*>(p), n);
}

// A member to write: its array (a reference and a shared borrow, so it stays alive and unchanged
// while the interpreter lock is let go), its name and its NPY header.
struct Member {
    PyObject* item = nullptr;
    SharedBorrow borrow;
    std::string name;
    std::string header;
    Member() = default;
    Member(Member&& o) noexcept
        : item(std::exchange(o.item, nullptr)), borrow(std::move(o.borrow)), name(std::move(o.name)),
          header(std::move(o.header)) {}
    Member& operator=(Member&&) = delete;
    // A thread the interpreter ends at its exit while it writes is unwound without the lock:
    // the reference is left to the process's end.
    ~Member() {
        if (item && PyGILState_Check()) Py_DECREF(item);
    }
    const NdArray& array() const { return ndarray_of(item); }
};

// Checks member i and takes what writing it needs; the failures a member can cause are all found
// here, before the file is touched.
Status take_member(PyObject* item, PyObject* name_obj, Member& m, io::ZipWriter& zw,
                   std::unordered_set<std::string>& names) {
    if (!is_ndarray(item)) return type_mismatch_error(item, "ndarray");
    BR_ASSIGN(m.borrow, SharedBorrow::take(item));
    m.item = Py_NewRef(item);
    if (!PyUnicode_Check(name_obj)) return type_mismatch_error(name_obj, "str");
    Py_ssize_t len;
    const char* s = PyUnicode_AsUTF8AndSize(name_obj, &len);
    if (!s) return take_current_error();
    m.name.assign(s, (size_t)len);
    if (!(m.name.size() >= 4 && m.name.compare(m.name.size() - 4, 4, ".npy") == 0)) m.name += ".npy";
    auto header = io::format_npy_header(m.array().shape(), m.array().is_complex());
    if (!header) return value_error("shape too long for an NPY header");
    m.header = std::move(*header);
    io::IoError err;
    if (!zw.check_name(m.name, err)) return io::to_error(err);
    if (!names.insert(m.name).second)
        return io::to_error(io::format_error("invalid Zip archive: Duplicate filename: " + m.name));
    if (m.header.size() + io::npy_data_bytes(m.array()) > 0xFFFFFFFFu)
        return io::to_error(io::format_error("Large file option has not been set"));
    return {};
}

// Writes a member; a failure leaves the archive at a member boundary.
bool write_member(io::ZipWriter& zw, const Member& m, io::SignalCheck signals, io::IoError& err) {
    const NdArray& arr = m.array();
    // The CRC-32 is taken first, so the member is written once, front to back.
    uint32_t crc = crc_of(0, m.header.data(), m.header.size());
    auto add_to_crc = [&](const void* p, size_t n) {
        crc = crc_of(crc, p, n);
        return true;
    };
    if (!io::for_each_npy_block(arr, io::polled(add_to_crc, err, signals))) return false;
    uint64_t size = m.header.size() + io::npy_data_bytes(arr);
    zw.preallocate(size);
    return zw.add_member(
        m.name, crc, size,
        [&](auto&& sink) {
            return sink(m.header.data(), m.header.size()) && io::for_each_npy_block(arr, io::polled(sink, err, signals));
        },
        err);
}

}  // namespace

Result<None_t> savez_npz(std::string_view filename, PyObject* arrays, PyObject* names) {
    if (!PyList_Check(arrays)) return type_mismatch_error(arrays, "list");
    if (!PyList_Check(names)) return type_mismatch_error(names, "list");
    if (PyList_GET_SIZE(arrays) != PyList_GET_SIZE(names)) return value_error("arrays and names length mismatch");
    io::IoError err;
    io::Replacement out;
    std::vector<Member> members;
    {
        io::File none;
        io::ZipWriter checks(none);
        std::unordered_set<std::string> taken;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(arrays) && i < PyList_GET_SIZE(names); ++i) {
            PyObject* item = Py_NewRef(PyList_GET_ITEM(arrays, i));
            PyObject* name = Py_NewRef(PyList_GET_ITEM(names, i));
            members.emplace_back();
            Status st = take_member(item, name, members.back(), checks, taken);
            Py_DECREF(item);
            Py_DECREF(name);
            if (!st) return st.take_error();
        }
    }
    if (!out.open(filename, err, io::signal_raised)) return io::to_error(err, "Failed to create file: ");
    io::ZipWriter zw(out.file());
    // An error, an interrupt too, leaves what was at the path (the Replacement's destructor).
    for (const Member& m : members)
        if (!write_member(zw, m, out.signals(), err)) return io::to_error(err);
    if (!(zw.finish(err) && out.commit(err))) return io::to_error(err);
    return None;
}

namespace {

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
    if (!io::File::open_read(filename, f, err, io::signal_raised)) return io::to_error(err, "Failed to open file: ");
    uint64_t size;
    if (!f.size(size, err)) return io::to_error(err);
    io::FileRandomSource src(f, size);
    io::ZipReader zr(src);
    std::vector<std::pair<std::string, NdArray>> pairs;
    // Complex members are read as their pairs, parted once every member is read.
    std::vector<std::pair<size_t, io::NpzMember>> complex_members;
    try {
        if (!zr.open(err)) return io::to_error(err);
        // Each member's elements are read straight into its array.
        auto place = [&](const io::NpzMember& m) -> double* {
            Result<Array> a = m.complex ? io::array_for_shape(std::vector<uint64_t>{2 * m.count}, false)
                                        : io::array_for_shape(m.dims, m.fortran_order);
            if (!a) return nullptr;
            if (m.complex) complex_members.emplace_back(pairs.size(), m);
            pairs.emplace_back(m.name, NdArray(std::move(*a)));
            return pairs.back().second.data.base();
        };
        if (!io::read_npz_members(zr, memory_and_swap(), place, err)) {
            if (err.kind == io::IoError::Kind::Overflow) return shape_error(ShapeErrorKind::Overflow);
            return io::to_error(err);
        }
    } catch (const std::bad_alloc&) {
        // Storage for the archive's directory (members report their own failures).
        return allocation_error_to("read the archive's directory");
    } catch (const std::length_error&) {
        return allocation_error_to("read the archive's directory");
    }
    f.close();
    for (auto& [i, m] : complex_members) {
        BR_ASSIGN(NdArray z, io::npy_complex_array(m.dims, m.fortran_order, pairs[i].second.data.base()));
        pairs[i].second = std::move(z);
    }
    return pairs_to_list(pairs);
}

}  // namespace brontel
