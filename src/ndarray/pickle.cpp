// Pickling: an ndarray reduces to `_unpickle_ndarray(shape, strides, data, imag_strides, imag)`,
// each part as its element strides and its elements in storage order (from the lowest address),
// so the bits, the complex part and the layout come back as they were. From protocol 5 a part
// stored row-major travels as a PickleBuffer of an array exporting it, which the caller may take
// out of band. The rebuild trusts nothing it is given: lengths, shape products
// and strides are checked before any memory is taken.
#include <cstring>

#include "core/record/move.h"
#include "creation/construct.h"
#include "ndarray/ndarray.h"
#include "threadpool/pool.h"
#include "threadpool/thresholds.h"

namespace brontel {
namespace {

// One reference owned for the length of a scope.
struct Owned {
    PyObject* p = nullptr;
    Owned() = default;
    explicit Owned(PyObject* o) : p(o) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Py_XDECREF(p); }
    void reset(PyObject* o) {
        Py_XDECREF(p);
        p = o;
    }
};

// A copy of `n` doubles as bytes (nullptr with the error set).
PyObject* bytes_of(const double* p, int64_t n) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(p), (Py_ssize_t)(n * (int64_t)sizeof(double)));
}

// One part as its strides and elements, into `strides` and `data`. `owner` exports the part (as
// its real part) when given: a row-major part then travels as a PickleBuffer of `owner`, without
// a copy. Only row-major: consumers of out-of-band buffers read them as C-ordered runs (Dask's
// workers join them as bytes), which a column-major export is not.
Status reduce_part(const Array& a, PyObject* owner, Owned& strides_out, Owned& data) {
    Strides strides = a.strides();
    if (a.size() == 0) {
        // Nothing to keep but which of the two orders it had; anything else comes back row-major.
        Strides col = col_major_strides(a.shape());
        if (!(a.ndim() > 1 && std::equal(strides.begin(), strides.end(), col.begin())))
            strides = row_major_strides(a.shape());
        data.reset(PyBytes_FromStringAndSize(nullptr, 0));
    } else if (owner && a.is_row_major()) {
        data.reset(PyPickleBuffer_FromObject(owner));
    } else if (a.is_one_block()) {
        data.reset(bytes_of(a.block_start(), a.size()));
    } else {
        BR_ASSIGN(Array rows, a.to_row_major());
        strides = rows.strides();
        data.reset(bytes_of(rows.base(), rows.size()));
    }
    if (!data.p) return take_current_error();
    BR_ASSIGN(PyObject * st, dims_to_tuple(strides));
    strides_out.reset(st);
    return {};
}

Result<PyObject*> rebuild_function() {
    PyObject* mod = PyImport_ImportModule("brontel");
    if (!mod) return take_current_error();
    PyObject* fn = PyObject_GetAttrString(mod, "_unpickle_ndarray");
    Py_DECREF(mod);
    if (!fn) return take_current_error();
    return fn;
}

// Element strides of a part of `shape` (n elements) as given by a pickle: those of one gap-free
// block for an array with elements; for an empty array the column-major ones when given exactly,
// else the row-major ones. ValueError for anything else.
Result<Strides> checked_strides(const Shape& shape, int64_t n, const std::vector<int64_t>& given) {
    if (given.size() != shape.size()) return value_error("_unpickle_ndarray: strides do not match the shape");
    if (n == 0) {
        // The strides below multiply every length (at least 1) together.
        int64_t acc = 1;
        for (int64_t d : shape)
            if (__builtin_mul_overflow(acc, std::max<int64_t>(d, 1), &acc))
                return value_error("_unpickle_ndarray: shape is too large");
        Strides col = col_major_strides(shape);
        if (shape.size() > 1 && std::equal(col.begin(), col.end(), given.begin())) return col;
        return row_major_strides(shape);
    }
    // Each stride of one block is at most the element count; checked first, so the block test
    // never negates or multiplies a value out of range.
    for (size_t k = 0; k < shape.size(); ++k)
        if (shape[k] != 1 && (given[k] < -n || given[k] > n))
            return value_error("_unpickle_ndarray: strides do not describe one block");
    // Length-1 axes may have any stride (the block test passes them over); a stride out of range
    // there is made 1, so that later arithmetic on it stays small.
    Strides s(given.data(), given.size());
    if (!is_one_block(shape, s)) return value_error("_unpickle_ndarray: strides do not describe one block");
    for (size_t k = 0; k < shape.size(); ++k)
        if (shape[k] == 1 && (s[k] < -n || s[k] > n)) s[k] = 1;
    return s;
}

// Pieces of a pooled copy: large enough that each worker streams whole pages.
constexpr int64_t kCopyPieceElements = int64_t{1} << 15;

// One part from its strides and elements (any object exporting one contiguous run of n doubles).
Result<Array> rebuild_part(const Shape& shape, int64_t n, const std::vector<int64_t>& given, PyObject* data) {
    BR_ASSIGN(Strides strides, checked_strides(shape, n, given));
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_ANY_CONTIGUOUS) != 0) return take_current_error();
    int64_t bytes = 0;
    const bool fits = !__builtin_mul_overflow(n, (int64_t)sizeof(double), &bytes);
    if (!fits || (int64_t)view.len != bytes) {
        PyBuffer_Release(&view);
        return value_error("_unpickle_ndarray: data holds " + std::to_string(view.len) + " bytes, the shape needs " +
                           (fits ? std::to_string(bytes) : std::string("more")));
    }
    Result<Array> made = n == 0 ? Array::empty(shape) : Array::empty_strided(shape, strides);
    if (made && n == 0) made->set_layout(shape, strides, 0);
    if (made && n > 0) {
        double* dst = const_cast<double*>(made->block_start());
        const char* src = static_cast<const char*>(view.buf);
        // The copy is the whole cost of a large rebuild beside the pickle's own read: spread over
        // the pool it takes a fraction of one thread's time. The buffer's doubles need not be
        // aligned, so each piece is copied as bytes.
        Status copied;
        if (pool::use_pool(pool::Cost::cheap, n)) {
            copied = pool::parallel_for(n, kCopyPieceElements, [&](int64_t begin, int64_t end) {
                std::memcpy(dst + begin, src + begin * (int64_t)sizeof(double),
                            (size_t)(end - begin) * sizeof(double));
            });
        } else {
            std::memcpy(dst, src, (size_t)bytes);
        }
        if (!copied) made = copied.take_error();
    }
    PyBuffer_Release(&view);
    return made;
}

}  // namespace

namespace nd {

Result<PyObject*> reduce_ex(PyObject* self, int64_t protocol) {
    Owned fn;
    {
        BR_ASSIGN(PyObject * f, rebuild_function());
        fn.p = f;
    }
    Owned shape, re_strides, re_data, im_strides{Py_NewRef(Py_None)}, im_data{Py_NewRef(Py_None)};
    {
        auto borrow = SharedBorrow::take(self);
        if (!borrow.ok()) return std::move(borrow.error());
        const NdArray& a = ndarray_of(self);
        PyObject* owner = protocol >= 5 ? self : nullptr;
        BR_ASSIGN(PyObject * sh, dims_to_tuple(a.shape()));
        shape.p = sh;
        BR_TRY(reduce_part(a.data, owner, re_strides, re_data));
        if (a.imag) {
            // From protocol 5 the imaginary part travels as the real part of an array of its own.
            Owned imag_owner;
            if (owner && a.size() > 0 && a.imag->is_row_major()) {
                BR_ASSIGN(Array im, a.imag->clone());
                imag_owner.p = new_ndarray_object(NdArray(std::move(im)));
                if (!imag_owner.p) return take_current_error();
            }
            BR_TRY(reduce_part(*a.imag, imag_owner.p, im_strides, im_data));
        }
    }
    PyObject* out = Py_BuildValue("(O(OOOOO))", fn.p, shape.p, re_strides.p, re_data.p, im_strides.p, im_data.p);
    if (!out) return take_current_error();
    return out;
}

Result<PyObject*> reduce(PyObject* self) { return reduce_ex(self, 2); }

}  // namespace nd

Result<NdArray> unpickle_ndarray(SizeList shape, std::vector<int64_t> strides, PyObject* data,
                                 std::optional<std::vector<int64_t>> imag_strides, PyObject* imag) {
    Shape sh;
    for (uint64_t d : shape) {
        if (d > (uint64_t)INT64_MAX) return value_error("_unpickle_ndarray: shape is too large");
        sh.push_back((int64_t)d);
    }
    auto n = checked_size(sh);
    if (!n) return value_error("_unpickle_ndarray: shape is too large");
    const bool has_imag = imag && imag != Py_None;
    if (has_imag != imag_strides.has_value())
        return value_error("_unpickle_ndarray: the imaginary part needs both its strides and its data");
    BR_ASSIGN(Array re, rebuild_part(sh, *n, strides, data));
    if (!has_imag) return NdArray(std::move(re));
    BR_ASSIGN(Array im, rebuild_part(sh, *n, *imag_strides, imag));
    return NdArray(std::move(re), std::move(im));
}

}  // namespace brontel
