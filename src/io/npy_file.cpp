// save_npy and load_npy.
#include <new>

#include "io/io.h"
#include "io/npy.h"
#include "io/replace.h"

namespace brontel {

// An interrupt returns the error that is already pending rather than building one. Every other
// kind first clears any pending Python error, then yields a MemoryError with the bare text for
// Memory, or a ValueError with `prefix` put before the text.
ErrorValue io::to_error(const IoError& e, const char* prefix) {
    if (e.kind == IoError::Kind::Interrupted) return take_current_error();
    PyErr_Clear();
    if (e.kind == IoError::Kind::Memory) return {PyExc_MemoryError, e.text};
    return value_error(prefix + e.text);
}

// The count is checked with an item size of 1, so a shape whose product overflows is refused
// before any allocation. Absent dims give an empty Shape, a 0-d array of one element.
Result<Array> io::array_for_shape(const std::optional<std::vector<uint64_t>>& dims, bool fortran_order) {
    uint64_t count;
    if (!npy_element_count(dims, count)) return shape_error(ShapeErrorKind::Overflow);
    Shape shape;
    if (dims)
        for (uint64_t d : *dims) shape.push_back((int64_t)d);
    return fortran_order ? Array::empty_strided(shape, col_major_strides(shape)) : Array::empty(shape);
}

// `pairs` holds 2 * size doubles in stream order. Element k of the base storage takes pairs[2k]
// and pairs[2k+1], so with column-major strides the stream's column-major order lands as written.
Result<NdArray> io::npy_complex_array(const std::optional<std::vector<uint64_t>>& dims, bool fortran_order,
                                      const double* pairs) {
    BR_ASSIGN(Array re, array_for_shape(dims, fortran_order));
    BR_ASSIGN(Array im, array_for_shape(dims, fortran_order));
    double* r = re.base();
    double* m = im.base();
    for (int64_t k = 0; k < re.size(); ++k) {
        r[k] = pairs[2 * k];
        m[k] = pairs[2 * k + 1];
    }
    return NdArray(std::move(re), std::move(im));
}

Result<None_t> save_npy(std::string_view filename, const NdArray& a) {
    // The header is formatted before the file is opened, so a shape too long for it leaves the
    // path untouched.
    auto header = io::format_npy_header(a.shape(), a.is_complex());
    if (!header) return value_error("shape too long for an NPY header");
    io::IoError err;
    io::Replacement out;
    if (!out.open(filename, err, io::signal_raised)) return io::to_error(err, "Failed to create file: ");
    io::File& f = out.file();
    f.preallocate(0, header->size() + io::npy_data_bytes(a));
    io::BufferedWriter w(f);
    auto write = [&](const void* p, size_t n) { return w.write(p, n, err); };
    // An interrupt or an error leaves what was at the path (the Replacement's destructor).
    if (!(w.write(header->data(), header->size(), err) && io::for_each_npy_block(a, io::polled(write, err, out.signals())) &&
          w.flush(err) && out.commit(err)))
        return io::to_error(err);
    return None;
}

Result<NdArray> load_npy(std::string_view filename) {
    io::IoError err;
    io::File f;
    if (!io::File::open_read(filename, f, err, io::signal_raised)) return io::to_error(err, "Failed to open file: ");
    io::NpyHeader h;
    try {
        if (!io::read_npy_header(f, h, err)) return io::to_error(err);
    } catch (const std::bad_alloc&) {
        return allocation_error_to("read the header of '" + std::string(filename) + "'");
    }
    uint64_t count;
    // Passing the element size keeps count times its bytes within 2^63 - 1, which makes the
    // (size_t) casts below hold.
    if (!io::npy_element_count(h.dims, count, h.element.size)) return shape_error(ShapeErrorKind::Overflow);
    // A regular file too short for the elements its header names is refused before they are
    // allocated (a few bytes can name petabytes); other sources are found short as they are read.
    uint64_t size;
    if (f.regular_size(size)) {
        // For example, a 1000-byte file with data_offset 128 and "<f8" elements holds (1000 - 128)
        // / 8 = 109 elements. A header naming 110 is then refused as short.
        const uint64_t held = size > h.data_offset ? (size - h.data_offset) / h.element.size : 0;
        if (held < count) return io::to_error(io::npy_short_data_error(count, held));
    }
    if (h.element.kind == 'c') {
        // The pairs are read whole, then parted (the count's 16 bytes each fit in an int64).
        Result<Array> pairs = io::array_for_shape(std::vector<uint64_t>{2 * count}, false);
        // A failed allocation is reported as count elements of 16 bytes each.
        if (!pairs) return scratch_allocation_error(count, 2 * sizeof(double));
        if (!io::read_npy_elements(f, pairs->base(), (size_t)count, h.element, err)) return io::to_error(err);
        return io::npy_complex_array(h.dims, h.fortran_order, pairs->base());
    }
    BR_ASSIGN(Array arr, io::array_for_shape(h.dims, h.fortran_order));
    // arr.size() equals count, since the array was built from the same dims.
    if (!io::read_npy_elements(f, arr.base(), (size_t)arr.size(), h.element, err)) return io::to_error(err);
    return NdArray(std::move(arr));
}

}  // namespace brontel
