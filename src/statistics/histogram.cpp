// histogram and histogram2d_rs: counts in equal-width bins over a range.
#include <algorithm>
#include <cmath>
#include <limits>

#include "statistics/counting.h"
#include "statistics/folds.h"
#include "statistics/axis_plan.h"
#include "statistics/fold_rules.h"
#include "statistics/statistics.h"
#include "core/stop/stop.h"

// Vectors of four doubles stay inside the per-level copies (see folds.h): no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brontel::stats {
namespace {

// The bin of a position t (in bins) as a whole value: truncated toward zero, NaN and anything below
// 1 in bin 0, anything beyond the last bin in the last one. This is the unsigned index view of t
// lowered to bins - 1, for every table that can be held (bins below 2^53). For vectors, bins
// below 2^31.
template <class T>
[[gnu::always_inline]] inline T bin_of(T t, double bins) {
    // Clamped into [0, bins) first, so the truncation only meets values it can hold. A t below
    // bins truncates below bins (bins is whole), so the clamp on t is the clamp on its bin.
    const T k = t < bins ? t : vec::splat<T>(bins - 1.0);
    return vec::trunc_small<T>(t >= 1.0 ? k : vec::splat<T>(0.0));
}

// The bin k of x moved to the neighbour that the edges the result gives put x in, where the
// position t rounded across an edge (-1e-17 in bins of width 0.5 from -1: t = 2, but -1e-17 lies
// below the edge 0): down while x < edge(k) above the first bin, up while x >= edge(k + 1) below
// the last, as NumPy corrects its bins. NaN compares false and stays where it is.
template <class T, class Edge>
[[gnu::always_inline]] inline T on_edges(T x, T k, double bins, const Edge& edge) {
    k = (x < edge(k)) & (k >= 1.0) ? k - 1.0 : k;
    return (x >= edge(k + 1.0)) & (k < bins - 1.0) ? k + 1.0 : k;
}

// Equal bins over [lo, hi], shared by histogram and each axis of histogram2d_rs: the edges are
// those of NumPy's linspace, i * w + lo with the last one hi itself, and the bin of x is that of
// t = (x - lo) / w moved onto those edges. Layouts by the width w = (hi - lo) / bins:
// edges: a finite w. Halved: t = (x / 2 - lo / 2) / w with w half the width, on the edges
// min(2 (i * w + lo / 2), hi), for a finite range wider than the largest double, whose x - lo
// would overflow. Plain: t alone, for a width that is infinite or NaN (an infinite or NaN end),
// whose edges are not numbers.
enum class Layout { plain, edges, halved };
struct EqualBins {
    Layout layout;
    double lo, hi, w, bins;

    static EqualBins over(double lo, double hi, uint64_t bins) {
        const double nb = (double)bins;
        const double w = (hi - lo) / nb;
        if (std::isinf(w) && std::isfinite(lo) && std::isfinite(hi))
            return {Layout::halved, lo, hi, (hi * 0.5 - lo * 0.5) / nb, nb};
        return {std::isfinite(w) ? Layout::edges : Layout::plain, lo, hi, w, nb};
    }
    double edge(uint64_t i) const {
        if (layout == Layout::halved) return std::fmin(2.0 * ((double)i * w + lo * 0.5), hi);
        // The last edge is hi itself, as NumPy's, which bins * w + lo can miss by a unit in the
        // last place: hi is counted in the last bin, so that bin ends there.
        if (layout == Layout::edges && (double)i == bins) return hi;
        return (double)i * w + lo;
    }
    template <Layout B, class T>
    [[gnu::always_inline]] T bin(T x) const {
        if constexpr (B == Layout::halved) {
            return on_edges(x, bin_of<T>((x * 0.5 - lo * 0.5) / w, bins), bins, [&](T j) {
                const T e = 2.0 * (j * w + lo * 0.5);
                return e < hi ? e : vec::splat<T>(hi);
            });
        } else if constexpr (B == Layout::edges) {
            return on_edges(x, bin_of<T>((x - lo) / w, bins), bins, [&](T j) { return j * w + lo; });
        } else {
            return bin_of<T>((x - lo) / w, bins);
        }
    }
};

// histogram: the bin of x, or no slot outside [lo, hi]; NaN passes both range tests and goes to
// bin 0.
template <Layout B>
struct HistogramSlot {
    const double* p;
    EqualBins e;
    template <class T>
    [[gnu::always_inline]] T value(int64_t i) const {
        const T x = vec::load_as<T>(p + i);
        const T k = e.template bin<B, T>(x);
        return (x > e.hi) | (e.lo > x) ? vec::splat<T>(-1.0) : k;
    }
};

// histogram2d_rs: row-major cell of the two bins, bin 0 on an axis of span 0. Finite spans (the
// usual case) take the edges layout on both axes; any other pair goes through the layout each
// axis has.
template <bool BothEdges>
struct PairSlot {
    const double *xs, *ys;
    EqualBins ex, ey;
    bool x_flat, y_flat;
    template <class T>
    [[gnu::always_inline]] static T bin(const EqualBins& e, T x) {
        if constexpr (BothEdges) return e.template bin<Layout::edges, T>(x);
        switch (e.layout) {
            case Layout::edges: return e.template bin<Layout::edges, T>(x);
            case Layout::halved: return e.template bin<Layout::halved, T>(x);
            default: return e.template bin<Layout::plain, T>(x);
        }
    }
    template <class T>
    [[gnu::always_inline]] T value(int64_t k) const {
        const T zero = vec::splat<T>(0.0);
        const T bx = x_flat ? zero : bin<T>(ex, vec::load_as<T>(xs + k));
        const T by = y_flat ? zero : bin<T>(ey, vec::load_as<T>(ys + k));
        return bx * ex.bins + by;
    }
};

// The smallest (F = MinFold) or largest (MaxFold) number of p[0 .. n), NaN skipped, by the fold
// from F::identity that an element joins only when strictly beyond: of equal values the first
// stays. Only zeros tell equal values apart, so a zero result is the first zero of the data.
// Read in pieces, the fold carried from one to the next, between which a signal may stop it
// (any value then).
template <class F>
double extreme_number(const double* p, int64_t n) {
    constexpr int64_t kPiece = int64_t{1} << 20;
    double m = F::identity;
    for (int64_t b = 0; b < n; b += kPiece) {
        if (b > 0 && pool::stop_requested()) return m;
        m = extreme_run<F>(p + b, std::min(kPiece, n - b), m);
    }
    return m == 0.0 ? p[first_equal(p, n, 0.0)] : m;
}

// The range fold of histogram2d_rs, NaN kept: lo keeps its value while it is less than the
// element and takes the element otherwise, so a NaN replaces it and the next element replaces
// the NaN; hi likewise with greater.
void nan_keeping_range(const double* p, int64_t n, double& lo, double& hi) {
    lo = kInf;
    hi = -kInf;
    for (int64_t i = 0; i < n; ++i) {
        const double x = p[i];
        lo = lo < x ? lo : x;
        hi = hi > x ? hi : x;
    }
}

// bins + 1 and bins * bins as table lengths: MemoryError when they cannot be represented.
bool table_fits(uint64_t bins, uint64_t factor) {
    uint64_t cells;
    return bins < (uint64_t)INT64_MAX && !__builtin_mul_overflow(bins, factor, &cells) && cells <= (uint64_t)INT64_MAX;
}

// A new list of the floats edge(0) .. edge(n - 1); nullptr with the interpreter's error set when
// it cannot be made.
template <class Edge>
PyObject* float_list(int64_t n, const Edge& edge) {
    PyObject* list = PyList_New((Py_ssize_t)n);
    for (int64_t i = 0; list && i < n; ++i) {
        PyObject* f = PyFloat_FromDouble(edge(i));
        if (!f) Py_CLEAR(list);
        else PyList_SET_ITEM(list, i, f);
    }
    return list;
}

// A given range as NumPy takes it: ordered, then finite (NumPy's messages).
Status check_range(double lo, double hi) {
    if (lo > hi) return value_error("max must be larger than min in range parameter.");
    if (std::isfinite(lo) && std::isfinite(hi)) return {};
    auto text = [](double v) {
        char* c = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        std::string t = c ? c : "?";
        PyMem_Free(c);
        return t;
    };
    return value_error("supplied range of [" + text(lo) + ", " + text(hi) + "] is not finite");
}

}  // namespace

Result<std::pair<NdArray, NdArray>> histogram(const NdArray& a, uint64_t bins, PyObject* range) {
    const Array& d = a.data;
    const int64_t n = d.size();
    if (n == 0) return value_error("Empty array");
    double lo = 0.0, hi = 0.0;
    const bool given = range != Py_None;
    if (given) {
        if (!PyTuple_Check(range)) return type_error("Range must be a tuple");
        if (PyTuple_GET_SIZE(range) != 2) return value_error("Range must have exactly 2 elements");
        BR_ASSIGN(lo, to_double(PyTuple_GET_ITEM(range, 0)));
        BR_ASSIGN(hi, to_double(PyTuple_GET_ITEM(range, 1)));
    }
    if (bins == 0) return value_error("bins must be at least 1");
    if (given) BR_TRY(check_range(lo, hi));
    BR_ASSIGN(RowMajorValues v, row_major_values(d));
    const double* p = v.ptr;
    if (!given) {
        pool::StopScope scope;
        lo = extreme_number<MinFold>(p, n);
        hi = extreme_number<MaxFold>(p, n);
        BR_TRY(scope.status());
    }
    const EqualBins e = EqualBins::over(lo, hi, bins);
    if (hi - lo == 0.0) {
        // Every element in the one bin, inside the range or not, whatever `bins` says. (A width
        // that only its division by `bins` makes 0 is refused below: its edges repeat.)
        BR_ASSIGN(Array counts, Array::filled(Shape{1}, (double)n));
        BR_ASSIGN(Array edges, Array::empty(Shape{2}));
        edges.base()[0] = lo;
        edges.base()[1] = hi;
        return std::pair<NdArray, NdArray>(std::move(counts), std::move(edges));
    }
    if (!table_fits(bins, 1)) return vector_allocation_error((unsigned __int128)bins + 1);
    BR_ASSIGN(Array edges, Array::empty(Shape{(int64_t)bins + 1}));
    double* ed = edges.base();
    for (uint64_t i = 0; i <= bins; ++i) ed[i] = e.edge(i);
    if (e.layout != Layout::plain)
        for (uint64_t i = 0; i < bins; ++i)
            if (!(ed[i] < ed[i + 1]))
                return value_error("Too many bins for data range. Cannot create " + std::to_string(bins) +
                                   " finite-sized bins.");
    BR_ASSIGN(Array counts, Array::empty(Shape{(int64_t)bins}, true));
    // Bins are closed on the left, the last one also on the right.
    switch (e.layout) {
        case Layout::edges: BR_TRY(count_slots(counts.base(), bins, n, HistogramSlot<Layout::edges>{p, e})); break;
        case Layout::halved: BR_TRY(count_slots(counts.base(), bins, n, HistogramSlot<Layout::halved>{p, e})); break;
        case Layout::plain: BR_TRY(count_slots(counts.base(), bins, n, HistogramSlot<Layout::plain>{p, e})); break;
    }
    return std::pair<NdArray, NdArray>(std::move(counts), std::move(edges));
}

Result<PyObject*> histogram2d_rs(const NdArray& x, const NdArray& y, uint64_t bins) {
    if (bins == 0) return value_error("bins must be at least 1");
    if (!table_fits(bins, bins)) {
        const uint64_t table[2] = {bins, bins};
        return allocation_error(table);
    }
    BR_ASSIGN(RowMajorValues xv, row_major_values(x.data));
    BR_ASSIGN(RowMajorValues yv, row_major_values(y.data));
    const double* xs = xv.ptr;
    const double* ys = yv.ptr;
    double xlo, xhi, ylo, yhi;
    nan_keeping_range(xs, x.data.size(), xlo, xhi);
    nan_keeping_range(ys, y.data.size(), ylo, yhi);
    const EqualBins ex = EqualBins::over(xlo, xhi, bins), ey = EqualBins::over(ylo, yhi, bins);
    const bool x_flat = xhi - xlo == 0.0, y_flat = yhi - ylo == 0.0;

    BR_ASSIGN(Array h, Array::empty(Shape{(int64_t)bins, (int64_t)bins}, true));
    const int64_t pairs = std::min(x.data.size(), y.data.size());
    if (ex.layout == Layout::edges && ey.layout == Layout::edges)
        BR_TRY(count_slots(h.base(), bins * bins, pairs, PairSlot<true>{xs, ys, ex, ey, x_flat, y_flat}));
    else
        BR_TRY(count_slots(h.base(), bins * bins, pairs, PairSlot<false>{xs, ys, ex, ey, x_flat, y_flat}));

    const int64_t m = (int64_t)bins + 1;
    PyObject* hobj = new_ndarray_object(NdArray(std::move(h)));
    PyObject* xl = hobj ? float_list(m, [&](int64_t i) { return ex.edge((uint64_t)i); }) : nullptr;
    PyObject* yl = xl ? float_list(m, [&](int64_t i) { return ey.edge((uint64_t)i); }) : nullptr;
    PyObject* result = yl ? Py_BuildValue("(O(OO))", hobj, xl, yl) : nullptr;
    Py_XDECREF(hobj);
    Py_XDECREF(xl);
    Py_XDECREF(yl);
    if (!result) return take_current_error();
    return result;
}

}  // namespace brontel::stats
