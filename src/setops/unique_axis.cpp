// unique_axis: the distinct slices of an array along one axis. The array is copied once with the
// axis first, so that slice r is a contiguous run; only the slice numbers are sorted (slices are
// compared in place, element by element, NaN after every number and NaN tying NaN), and the
// distinct slices are gathered whole.
#include <algorithm>
#include <string>

#include "setops/setops.h"
#include "setops/values.h"
#include "core/record/axis.h"
#include "sorting/radix.h"
#include "core/stop/stop.h"

namespace brontel::setops {
namespace {

bool is_nan(double x) { return x != x; }

// Array `a` seen with axis `x` first and the other axes after it in increasing order.
View axis_first(const Array& a, size_t x) {
    View v{a.base(), {a.shape()[x]}, {a.strides()[x]}};
    for (size_t k = 0; k < a.ndim(); ++k) {
        if (k == x) continue;
        v.shape.push_back(a.shape()[k]);
        v.strides.push_back(a.strides()[k]);
    }
    return v;
}

// The gathered slices (shape [k, other lengths...], row-major) with their first axis moved back
// to position x, as a new row-major array.
Result<Array> axis_back(const Array& g, size_t x) {
    View v{g.base(), {}, {}};
    for (size_t k = 1; k < g.ndim(); ++k) {
        if (k - 1 == x) {
            v.shape.push_back(g.shape()[0]);
            v.strides.push_back(g.strides()[0]);
        }
        v.shape.push_back(g.shape()[k]);
        v.strides.push_back(g.strides()[k]);
    }
    if (x == g.ndim() - 1) {
        v.shape.push_back(g.shape()[0]);
        v.strides.push_back(g.strides()[0]);
    }
    return Array::copy_row_major(v);
}

Result<NdArray> positions_array(const std::vector<uint64_t>& p) {
    StorageVector<double> v(p.begin(), p.end());
    return array_1d(v);
}

}  // namespace

Result<std::vector<NdArray>> unique_axis(const NdArray& a, int64_t axis, bool return_index, bool return_inverse,
                                         bool return_counts, bool sorted) {
    const Array& d = a.data;
    if (d.ndim() == 0) return value_error("axis argument to unique is not supported for 0-d arrays");
    const auto x = normalize_axis(axis, d.ndim());
    if (!x)
        return value_error("axis " + std::to_string(axis) + " is out of bounds for array of dimension " +
                           std::to_string(d.ndim()));
    BR_ASSIGN(const Array w, Array::copy_row_major(axis_first(d, *x)));
    const int64_t n = d.shape()[*x];
    const int64_t len = n == 0 ? 0 : d.size() / n;  // elements of one slice
    const double* data = w.base();
    auto slice = [&](uint64_t r) { return data + (int64_t)r * len; };

    // Groups of equal slices: first occurrence and size of each, the group of each slice, and
    // the groups in output order.
    std::vector<uint64_t> group_of, first, count, order;
    if (n > 0 && len == 0) {
        // Slices without elements are all equal: one group, found without sorting.
        first.push_back(0);
        count.push_back((uint64_t)n);
    } else if (n > 0) {
        // Slice i before slice j: the first position where they differ decides, numbers
        // ascending and NaN after every number; NaN ties NaN, 0.0 ties -0.0.
        auto rows_less = [&](uint64_t i, uint64_t j) {
            const double* p = slice(i);
            const double* q = slice(j);
            for (int64_t k = 0; k < len; ++k) {
                const double s = p[k], t = q[k];
                if (is_nan(s)) {
                    if (is_nan(t)) continue;
                    return false;
                }
                if (is_nan(t) || s < t) return true;
                if (s > t) return false;
            }
            return false;
        };
        std::vector<uint64_t> by_slices((size_t)n), spare((size_t)n);
        for (int64_t r = 0; r < n; ++r) by_slices[(size_t)r] = (uint64_t)r;
        pool::StopScope scope;  // a long sort may be stopped by a signal
        if (!sorting::stable_sort_by(by_slices.data(), spare.data(), (size_t)n, rows_less,
                                     [] { return pool::stop_requested(); }))
            return ErrorValue::stopped();
        // A slice joins the group of the slice before it in sorted order only when every one of
        // its elements is a number equal to the other's.
        auto same = [&](uint64_t r, uint64_t prev) {
            const double* p = slice(r);
            const double* q = slice(prev);
            for (int64_t k = 0; k < len; ++k)
                if (!(p[k] == q[k])) return false;
            return true;
        };
        group_of.resize((size_t)n);
        for (int64_t i = 0; i < n; ++i) {
            const uint64_t r = by_slices[(size_t)i];
            if (i == 0 || !same(r, by_slices[(size_t)i - 1])) {
                first.push_back(r);
                count.push_back(0);
            }
            ++count.back();
            first.back() = std::min(first.back(), r);
            group_of[(size_t)r] = first.size() - 1;
        }
    }
    const size_t k = first.size();
    order.resize(k);
    for (size_t g = 0; g < k; ++g) order[g] = g;
    // Unsorted: groups in the order of their first occurrences (distinct, so any sort will do).
    if (!sorted) std::sort(order.begin(), order.end(), [&](uint64_t g, uint64_t h) { return first[g] < first[h]; });
    std::vector<uint64_t> place(k);
    for (size_t p = 0; p < k; ++p) place[order[p]] = p;

    Shape gshape = w.shape();
    gshape[0] = (int64_t)k;
    BR_ASSIGN(Array g, Array::empty(gshape));
    std::vector<uint64_t> out_first(k), out_count(k);
    for (size_t p = 0; p < k; ++p) {
        const uint64_t grp = order[p];
        if (len > 0) std::copy(slice(first[grp]), slice(first[grp]) + len, g.base() + (int64_t)p * len);
        out_first[p] = first[grp];
        out_count[p] = count[grp];
    }

    std::vector<NdArray> out;
    BR_ASSIGN(Array distinct, axis_back(g, *x));
    out.push_back(NdArray(std::move(distinct)));
    if (return_index) {
        BR_ASSIGN(NdArray f, positions_array(out_first));
        out.push_back(std::move(f));
    }
    if (return_inverse) {
        // Slices without elements all belong to the one group.
        const int64_t shape[1] = {n};
        BR_ASSIGN(Array inv, Array::empty(shape, true));
        for (size_t r = 0; r < group_of.size(); ++r) inv.base()[r] = (double)place[group_of[r]];
        out.push_back(NdArray(std::move(inv)));
    }
    if (return_counts) {
        BR_ASSIGN(NdArray c, positions_array(out_count));
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace brontel::setops
