#include "random/args.h"

#include "core/binding/shape_reader.h"

namespace brontel::random {

namespace {

// One integer (a tuple subclass with __index__ included); else a tuple or a list item by item.
constexpr ShapeForms kSizeForms{ShapeForms::Integer::BeforeTuple,
                                [] { return value_error("size must be an integer or tuple"); }};

}  // namespace

Result<RawShape> parse_size_argument(PyObject* size) {
    RawShape shape;
    if (!size || size == Py_None) return shape;
    BR_TRY(read_shape<uint64_t>(size, kSizeForms, [&](uint64_t n) -> Status {
        shape.push_back(n);
        return {};
    }));
    return shape;
}

Result<RawShape> shape_from_args(VarArgs args) {
    RawShape shape;
    BR_TRY(read_lengths<uint64_t>(args.items, args.size(), [&](uint64_t n) -> Status {
        shape.push_back(n);
        return {};
    }));
    return shape;
}

Result<Shape> checked_shape(const RawShape& raw) {
    Shape s;
    unsigned __int128 product = 1;
    bool overflow = false;
    for (uint64_t n : raw) {
        if (n > (uint64_t)INT64_MAX) overflow = true;
        s.push_back((int64_t)(n > (uint64_t)INT64_MAX ? INT64_MAX : n));
        // The array record's limit is on the non-zero lengths, so that the order of the axes
        // does not decide between this error and the record's own refusal.
        if (n == 0) continue;
        product *= n;
        if (product > (unsigned __int128)INT64_MAX) {
            overflow = true;
            product = (unsigned __int128)INT64_MAX + 1;  // stays above the limit, no wrap
        }
    }
    if (overflow) return value_error(allocation_text(raw));
    return s;
}

Result<Array> allocate_result(const RawShape& raw) {
    BR_ASSIGN(Shape s, checked_shape(raw));
    return Array::empty(s);
}

}  // namespace brontel::random
