// Buffer export: the real part, read-only, as 64-bit floats with format "d". The view points at
// the array's own storage; the export count keeps that storage from being replaced meanwhile.
#include "ndarray/ndarray.h"

namespace brontel::nd {
namespace {

// Shape and byte strides of one export, owned by the view (its `internal` pointer).
struct ExportBlock {
    Py_ssize_t* shape;
    Py_ssize_t* strides;
};

// Byte strides of the export; false when one does not fit. Only an empty array can have element
// strides that large (a product of huge lengths beside a zero-length axis): nothing it holds
// could be addressed through them, but their byte values cannot be stated either.
bool byte_strides(const Array& a, Py_ssize_t* out) {
    for (size_t k = 0; k < a.ndim(); ++k) {
        int64_t s;
        if (__builtin_mul_overflow(a.strides()[k], (int64_t)sizeof(double), &s)) return false;
        out[k] = (Py_ssize_t)s;
    }
    return true;
}

// nullptr with the interpreter's error set.
ExportBlock* make_block(const Array& a) {
    const size_t nd = a.ndim();
    void* mem = PyMem_Malloc(sizeof(ExportBlock) + 2 * nd * sizeof(Py_ssize_t) + 1);
    if (!mem) {
        allocation_error_to("export the shape and strides of an array of " + std::to_string(nd) + " axes").raise();
        return nullptr;
    }
    auto* b = static_cast<ExportBlock*>(mem);
    b->shape = reinterpret_cast<Py_ssize_t*>(b + 1);
    b->strides = b->shape + nd;
    for (size_t k = 0; k < nd; ++k) b->shape[k] = (Py_ssize_t)a.shape()[k];
    if (!byte_strides(a, b->strides)) {
        PyMem_Free(mem);
        PyErr_SetString(PyExc_BufferError, "array is too large to be exported");
        return nullptr;
    }
    return b;
}

bool has(int flags, int bits) { return (flags & bits) == bits; }

int refuse(const char* text) {
    PyErr_SetString(PyExc_BufferError, text);
    return -1;
}

}  // namespace

int get_buffer(PyObject* self, Py_buffer* view, int flags) {
    if (!view) return refuse("View is null");
    view->obj = nullptr;  // the protocol's mark of a failed export
    if (flags & PyBUF_WRITABLE) return refuse("Object is not writable");
    auto borrow = SharedBorrow::take(self);
    if (!borrow.ok()) {
        std::move(borrow.error()).raise();
        return -1;
    }
    const Array& a = ndarray_of(self).data;
    ExportBlock* block = make_block(a);
    if (!block) return -1;
    const bool c_order = a.is_row_major();
    const bool f_order = a.is_col_major();
    borrow.value().reset();  // the export itself holds no borrow

    const char* refusal = nullptr;
    if (!c_order && (has(flags, PyBUF_C_CONTIGUOUS) || !has(flags, PyBUF_STRIDES)))
        refusal = "underlying buffer is not C-contiguous";
    else if (!f_order && has(flags, PyBUF_F_CONTIGUOUS))
        refusal = "underlying buffer is not Fortran contiguous";
    else if (!c_order && !f_order && has(flags, PyBUF_ANY_CONTIGUOUS))
        refusal = "underlying buffer is not contiguous";
    if (refusal) {
        PyMem_Free(block);
        return refuse(refusal);
    }

    view->buf = const_cast<double*>(a.base());
    view->obj = Py_NewRef(self);
    view->len = (Py_ssize_t)(a.size() * (int64_t)sizeof(double));
    view->itemsize = sizeof(double);
    view->readonly = 1;
    // Without PyBUF_ND the consumer gets no shape, so the export is one run of bytes, as the
    // interpreter's own simple exports describe it (a shapeless view of several axes is read
    // through its missing shape by memoryview).
    view->ndim = has(flags, PyBUF_ND) ? (int)a.ndim() : 1;
    view->format = has(flags, PyBUF_FORMAT) ? const_cast<char*>("d") : nullptr;
    view->shape = has(flags, PyBUF_ND) ? block->shape : nullptr;
    view->strides = has(flags, PyBUF_STRIDES) ? block->strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = block;
    exports_of(self).fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

// Frees the export's block whatever the array's borrow state: a release cannot fail, and the
// block belongs to the view, not to the array.
void release_buffer(PyObject* self, Py_buffer* view) {
    if (view->internal) {
        PyMem_Free(view->internal);
        view->internal = nullptr;
    }
    exports_of(self).fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace brontel::nd
