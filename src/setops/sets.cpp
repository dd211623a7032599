// Set operations on the distinct values of flattened arrays, merged in IEEE total order (values
// match only by identical keys: a NaN matches only a NaN of the same bits), and isin, the
// unary map engine's serial road with the prepared test values as the rule's state.
#include <algorithm>

#include "mathematics/unary.h"
#include "setops/setops.h"
#include "setops/values.h"
#include "sorting/order.h"
#include "sorting/radix_pool.h"
#include "sorting/scratch.h"
#include "core/record/move.h"
#include "core/stop/stop.h"

namespace brontel::setops {
namespace {

Result<StorageVector<double>> distinct(const NdArray& a) { return sorted_unique_values(flat_values(a.data)); }

enum class Keep { Both, Left, Either };

// Merges two distinct lists: values in both (Both), in the first only (Left), or in exactly one
// (Either), ascending by total order key. Without branches in the common part: the order in
// which the two lists take turns is as good as random.
Result<NdArray> merge(const StorageVector<double>& A, const StorageVector<double>& B, Keep keep) {
    const size_t na = A.size(), nb = B.size();
    const size_t most = keep == Keep::Both ? std::min(na, nb) : keep == Keep::Left ? na : na + nb;
    BR_ASSIGN(auto buf, sorting::Scratch<double>::make(most));
    double* out = buf.get();
    size_t i = 0, j = 0, o = 0;  // o <= i + j, and o <= min(i, j) or o <= i as kept
    while (i < na && j < nb) {
        const int64_t ka = total_order_key(A[i]), kb = total_order_key(B[j]);
        const bool a_first = ka < kb, b_first = kb < ka;
        if (keep == Keep::Both) {
            out[o] = A[i];
            o += !a_first & !b_first;
        } else if (keep == Keep::Left) {
            out[o] = A[i];
            o += a_first;
        } else {
            out[o] = a_first ? A[i] : B[j];
            o += a_first | b_first;
        }
        i += !b_first;
        j += !a_first;
    }
    if (keep != Keep::Both)
        for (; i < na; ++i) out[o++] = A[i];
    if (keep == Keep::Either)
        for (; j < nb; ++j) out[o++] = B[j];
    return array_1d({out, o});
}

Result<NdArray> combine(const NdArray& ar1, const NdArray& ar2, Keep keep) {
    BR_ASSIGN(const StorageVector<double> A, distinct(ar1));
    BR_ASSIGN(const StorageVector<double> B, distinct(ar2));
    return merge(A, B, keep);
}

struct TotalOrder {
    uint64_t operator()(double x) const { return total_order_ukey(x); }
};

// Membership in the prepared test values: their non-NaN values with -0.0 made 0.0, ascending
// without repeats. Up to 16 of them are scanned; more are searched by their total order keys,
// first among every 64th key (a table that stays in cache), then within one run of 64 keys.
// Either way a value is a member exactly when its key is among the keys.
struct Member {
    const double* values;
    const int64_t* keys;
    const int64_t* every64;
    size_t n;
    double yes, no;

    static constexpr size_t kRun = 64;

    // The last of k[0 .. n) (n >= 1, ascending) not above key, or k[0].
    static const int64_t* last_not_above(const int64_t* k, size_t n, int64_t key) {
        while (n > 1) {
            const size_t half = n / 2;
            k = k[half] <= key ? k + half : k;
            n -= half;
        }
        return k;
    }

    double apply(double x) const {
        if (x != x) return no;
        if (x == 0.0) x = 0.0;
        if (n <= 16) {
            for (size_t i = 0; i < n; ++i)
                if (values[i] == x) return yes;
            return no;
        }
        const int64_t key = total_order_key(x);
        const size_t run = (size_t)(last_not_above(every64, (n + kRun - 1) / kRun, key) - every64) * kRun;
        const size_t len = std::min(kRun, n - run);
        for (size_t i = 0; i < len; i += 8) __builtin_prefetch(keys + run + i);  // the run's lines at once
        const int64_t* k = last_not_above(keys + run, len, key);
        return *k == key ? yes : no;
    }
};

}  // namespace

Result<NdArray> intersect1d(const NdArray& ar1, const NdArray& ar2) { return combine(ar1, ar2, Keep::Both); }
Result<NdArray> setdiff1d(const NdArray& ar1, const NdArray& ar2) { return combine(ar1, ar2, Keep::Left); }
Result<NdArray> setxor1d(const NdArray& ar1, const NdArray& ar2) { return combine(ar1, ar2, Keep::Either); }

namespace {

// Appends a's elements in logical order to v, in pieces of about kStopPiece elements between
// which a signal may stop it (false then). A row-major array is read in place; another goes
// through a piece of whole leading-axis positions gathered at a time.
constexpr size_t kStopPiece = size_t(1) << 20;

bool append_flat_stoppable(StorageVector<double>& v, const Array& a) {
    const size_t n = (size_t)a.size();
    if (n == 0) return true;
    if (a.is_row_major()) {
        const double* p = a.base();
        for (size_t i = 0; i < n; i += kStopPiece) {
            if (i > 0 && pool::stop_requested()) return false;
            v.insert(v.end(), p + i, p + std::min(n, i + kStopPiece));
        }
        return true;
    }
    const int64_t len = a.shape()[0], per = (int64_t)n / len;
    const int64_t step = std::max<int64_t>(1, (int64_t)kStopPiece / per);
    Shape shape = a.shape();
    StorageVector<double> piece((size_t)(std::min(len, step) * per));
    for (int64_t lo = 0; lo < len; lo += step) {
        if (lo > 0 && pool::stop_requested()) return false;
        const int64_t k = std::min(step, len - lo);
        shape[0] = k;
        move_elements(View{a.base() + lo * a.strides()[0], shape, a.strides()}, piece.data(), row_major_strides(shape));
        v.insert(v.end(), piece.data(), piece.data() + k * per);
    }
    return true;
}

}  // namespace

Result<NdArray> union1d(const NdArray& ar1, const NdArray& ar2) {
    const size_t n1 = (size_t)ar1.size(), n2 = (size_t)ar2.size();
    if (n1 + n2 < kStopPiece) {
        StorageVector<double> v = flat_values(ar1.data);
        const StorageVector<double> b = flat_values(ar2.data);
        v.insert(v.end(), b.begin(), b.end());
        BR_ASSIGN(const StorageVector<double> u, sorted_unique_values(std::move(v)));
        return array_1d(u);
    }
    // A long union may be stopped during its copy as during its sort (what was copied is dropped).
    pool::StopScope scope;
    StorageVector<double> v;
    v.reserve(n1 + n2);
    if (!append_flat_stoppable(v, ar1.data) || !append_flat_stoppable(v, ar2.data)) return ErrorValue::stopped();
    BR_ASSIGN(const StorageVector<double> u, sorted_unique_values(std::move(v)));
    return array_1d(u);
}


Result<NdArray> isin(const NdArray& element, const NdArray& test, bool invert) {
    StorageVector<double> t;
    t.reserve((size_t)test.size());
    for (double x : flat_values(test.data))
        if (x == x) t.push_back(x == 0.0 ? 0.0 : x);
    if (t.size() >= 2) {
        StorageVector<double> spare(t.size());
        BR_TRY(sorting::stoppable_stable_sort(t.data(), spare.data(), t.size(), TotalOrder{}));
        size_t k = 1;
        for (size_t i = 1; i < t.size(); ++i)
            if (!(t[i] == t[k - 1])) t[k++] = t[i];
        t.resize(k);
    }
    std::vector<int64_t> keys, every64;
    if (t.size() > 16) {
        keys.resize(t.size());
        for (size_t i = 0; i < t.size(); ++i) keys[i] = total_order_key(t[i]);
        for (size_t i = 0; i < t.size(); i += Member::kRun) every64.push_back(keys[i]);
    }
    const Member rule{t.data(), keys.data(), every64.data(), t.size(), invert ? 0.0 : 1.0, invert ? 1.0 : 0.0};
    BR_ASSIGN(Array out, math::serial_map(element.data, rule));
    return NdArray(std::move(out));
}

}  // namespace brontel::setops
