// The in-place functions: copyto, place, putmask, fill_diagonal and put_along_axis. The target is
// held exclusively, its checks all run before the first write (put_along_axis alone checks each
// index as it reaches it), and only its `data` is written.
#include <array>
#include <cstring>
#include <string>

#include "core/record/move.h"
#include "core/numerics/saturate.h"
#include "core/walk/mask.h"
#include "core/numerics/vector_level.h"
#include "manipulation/manipulation.h"
#include "manipulation/target.h"
#include "manipulation/views.h"
#include "statistics/axis_plan.h"

namespace brontel::manip {
namespace {

// Steps through the coordinates of `shape` on every axis but `skip`, in row-major order, keeping
// one storage offset per stride list.
template <size_t N>
struct OtherAxes {
    // The skipped axis is set to length 1 so the walk never advances it; the caller steps along
    // that axis itself.
    SmallVec<int64_t, 8> len;  // the shape with the skipped axis of length 1, which never moves
    std::array<std::span<const int64_t>, N> strides;
    SmallVec<int64_t, 8> idx;
    std::array<int64_t, N> off{};

    OtherAxes(std::span<const int64_t> s, size_t b, std::array<std::span<const int64_t>, N> st)
        : len(s), strides(st), idx(s.size(), 0) {
        len[b] = 1;
    }

    // false after the last combination.
    bool next() {
        // Each of the N offsets moves by its own stride times the change d on axis i, so all N
        // storage positions follow the same coordinates without being recomputed from the indices.
        return step_outer(idx.data(), len.data(), len.size(), [&](size_t i, int64_t d) {
            for (size_t v = 0; v < N; ++v) off[v] += strides[v][i] * d;
        });
    }
};

}  // namespace

Status copyto(NdArray& dst, const NdArray& src) {
    Array& d = dst.data;
    const Array& s = src.data;
    // src is read in its logical order whatever its layout (a transpose too).
    if (s.shape() == d.shape()) {
        BR_TRY(require_contiguous(d, "copyto requires contiguous dst"));
        if (s.is_row_major()) copy_run(d.base(), s.base(), d.size());
        else move_elements(s.view(), d.base(), d.strides());
        return {};
    }
    BR_TRY(require_contiguous(d, "copyto requires contiguous dst"));
    // A single element, whatever src's shape, fills every position of dst.
    if (s.size() == 1) {
        const double v = *s.base();
        std::span<double> out = flat_elements(d);
        std::fill(out.begin(), out.end(), v);
        return {};
    }
    // Example: a 2x3 src into a 3x2 dst takes src's six values in row-major order, one per
    // row-major position of dst.
    if (s.size() == d.size()) {  // counts agree: filled by row-major position, shapes not compared
        BR_ASSIGN(stats::RowMajorValues v, stats::row_major_values(s));
        copy_run(d.base(), v.ptr, d.size());
        return {};
    }
    // Only when neither the count nor a single element fits is src broadcast; an empty dst then
    // receives no writes.
    const std::optional<View> v = stretch(s.view(), d.shape());
    if (!v) return value_error("copyto: cannot broadcast src to dst shape");
    if (d.size()) move_elements(*v, d.base(), d.strides());
    return {};
}

Status place(NdArray& arr, const NdArray& mask, const NdArray& vals) {
    Array& x = arr.data;
    // With no values the call returns before any check, so a mask of the wrong shape is not
    // reported.
    if (vals.size() == 0) return {};
    if (!(mask.shape() == x.shape())) return value_error("place: mask and arr must have the same shape");
    BR_TRY(require_contiguous(x, "place requires contiguous array"));
    BR_TRY(require_contiguous(mask.data, "place requires contiguous mask"));
    BR_ASSIGN(stats::RowMajorValues v, stats::row_major_values(vals.data));
    const int64_t V = vals.size();
    const std::span<double> out = flat_elements(x);
    const std::span<const double> m = flat_elements(mask.data);
    // Example: with 4 true positions and V = 3, the values written are v0, v1, v2, v0.
    int64_t k = 0;  // the k-th true position takes value k mod V
    for (size_t i = 0; i < out.size(); ++i) {
        if (!element_true(m[i])) continue;
        out[i] = v.ptr[k];
        if (++k == V) k = 0;
    }
    return {};
}

Status putmask(NdArray& arr, const NdArray& mask, const NdArray& vals) {
    Array& x = arr.data;
    // Only the element counts are compared, so a mask of another shape with the same count is
    // taken in row-major order.
    if (mask.size() != x.size()) return value_error("putmask: mask and arr must have the same shape");
    BR_TRY(require_contiguous(x, "putmask requires contiguous array"));
    BR_TRY(require_contiguous(mask.data, "putmask requires contiguous mask"));
    const int64_t V = vals.size(), N = x.size();
    if (V == 0) return {};
    // Either one value for every true position, or exactly one value per position of arr, taken at
    // the same row-major position as the mask entry.
    if (V != 1 && V != N)
        return value_error("putmask: cannot broadcast " + std::to_string(V) + " values to " + std::to_string(N) +
                           " positions");
    BR_ASSIGN(stats::RowMajorValues v, stats::row_major_values(vals.data));
    const std::span<double> out = flat_elements(x);
    const std::span<const double> m = flat_elements(mask.data);
    if (V == 1) put_true(out.data(), m.data(), v.ptr[0], N);
    else put_true(out.data(), m.data(), v.ptr, N);
    return {};
}

Status fill_diagonal(NdArray& arr, const NdArray& vals, bool wrap) {
    Array& x = arr.data;
    const size_t nd = x.ndim();
    if (nd < 2) return value_error("fill_diagonal requires at least 2D array");
    const int64_t V = vals.size(), N = x.size();
    if (V == 0 || N == 0) return {};
    int64_t step, end = N;
    if (nd == 2) {
        const int64_t cols = x.shape()[1];
        // In row-major storage a step of cols + 1 moves one row down and one column right: a 3x3
        // matrix gets positions 0, 4, 8.
        step = cols + 1;  // cols <= N
        if (!wrap) {
            int64_t square;
            // Without wrap the walk stops after the top square: a 5x3 matrix has end 9, giving 0,
            // 4, 8; with wrap end is 15, adding 12, which is row 4, column 0.
            end = __builtin_mul_overflow(cols, cols, &square) ? N : std::min(square, N);
        }
    } else {
        const int64_t n = x.shape()[0];
        for (size_t k = 1; k < nd; ++k)
            if (x.shape()[k] != n) return value_error("All dimensions of input must be of equal length");
        // 1 + n + n^2 + ... + n^(d-1), each term at most N = n^d.
        step = 1;
        int64_t power = 1;
        for (size_t k = 1; k < nd; ++k) {
            power *= n;
            step += power;
        }
    }
    BR_TRY(require_contiguous(x, "fill_diagonal requires contiguous array"));
    BR_ASSIGN(stats::RowMajorValues v, stats::row_major_values(vals.data));
    const std::span<double> out = flat_elements(x);
    int64_t k = 0;
    for (int64_t p = 0; p < end;) {
        out[(size_t)p] = v.ptr[k];
        if (++k == V) k = 0;
        // A step that would overflow ends the walk instead of wrapping p to a negative position.
        if (__builtin_add_overflow(p, step, &p)) break;
    }
    return {};
}

Status put_along_axis(NdArray& arr, const NdArray& indices, const NdArray& values, int64_t axis) {
    Array& x = arr.data;
    const Array& ix = indices.data;
    const Array& vs = values.data;
    const size_t nd = x.ndim();
    if (nd == 0) return value_error("put_along_axis: 0-d array not supported");
    const std::optional<size_t> b = normalize_axis(axis, nd);
    if (!b) return value_error("put_along_axis: axis out of bounds");
    auto not_aligned = [&](const char* what, size_t got) {
        return value_error(std::string("put_along_axis: ") + what + " ndim " + std::to_string(got) +
                           " not aligned with arr ndim " + std::to_string(nd));
    };
    // A 0-d values array is allowed; otherwise values must have arr's rank.
    if (vs.ndim() != 0 && vs.ndim() != nd) return not_aligned("values", vs.ndim());
    if (ix.ndim() != nd) return not_aligned("indices", ix.ndim());
    // On the axes other than b, indices may be longer than arr but never shorter; only arr's
    // extent is walked.
    for (size_t k = 0; k < nd; ++k)
        if (k != *b && ix.shape()[k] < x.shape()[k]) return value_error("put_along_axis: indices shape does not match arr");
    const int64_t L = ix.shape()[*b];
    const bool one_value = vs.size() == 1;
    // Unless values is a single element, it must reach L along b and arr's length on every other
    // axis.
    if (!one_value)
        for (size_t k = 0; k < nd; ++k)
            if (vs.shape()[k] < (k == *b ? L : x.shape()[k]))
                return value_error("put_along_axis: values shape does not match indices");
    BR_TRY(require_contiguous(x, "put_along_axis requires contiguous arr"));
    BR_TRY(require_contiguous(ix, "put_along_axis requires contiguous indices"));
    BR_TRY(require_contiguous(vs, "put_along_axis requires contiguous values"));
    // These early returns come after the layout checks, so a non-contiguous operand is still
    // reported when nothing would be written.
    for (size_t k = 0; k < nd; ++k)
        if (k != *b && x.shape()[k] == 0) return {};  // no combination of the other coordinates
    if (L == 0) return {};

    // For every combination of the other coordinates, t ascending: a later pair wins, and the
    // writes made before a bad index stay.
    const uint64_t limit = (uint64_t)x.shape()[*b];
    const double limit_d = (double)limit;
    const int64_t xs = x.strides()[*b], is = ix.strides()[*b];
    const int64_t vstep = one_value ? 0 : vs.strides()[*b];
    // A single value is read through all-zero strides, so vp stays at the values' base for every
    // combination.
    const Strides zero(nd, 0);
    OtherAxes<3> walk(x.shape(), *b, {x.strides().span(), ix.strides().span(), one_value ? zero.span() : vs.strides().span()});
    double* const xb = x.base();
    const double* const ib = ix.base();
    const double* const vb = vs.base();
    do {
        double* row = xb + walk.off[0];
        const double* ip = ib + walk.off[1];
        const double* vp = vb + walk.off[2];
        for (int64_t t = 0; t < L; ++t) {
            // Any index that lane_index maps to limit or beyond is refused at the point it is
            // reached.
            const uint64_t j = lane_index(ip[t * is], (int64_t)limit, limit_d);
            if (j >= limit) return value_error("put_along_axis: index out of bounds");
            row[(int64_t)j * xs] = vp[t * vstep];
        }
    } while (walk.next());
    return {};
}

}  // namespace brontel::manip
