// unique, unique_full, unique_all_rs and sorted_unique_values: each sorts once, stably, by the key
// of its own order (sorting/order.h), long inputs on the pool, and reads its groups off the
// sorted sequence in one pass.
#include <bit>
#include <cmath>

#include "setops/setops.h"
#include "setops/values.h"
#include "sorting/order.h"
#include "sorting/radix_pool.h"
#include "sorting/scratch.h"
#include "sorting/stable_values.h"
#include "sorting/vector_sort.h"
#include "core/stop/stop.h"

namespace brontel::setops {
namespace {

using sorting::ByKey;
using sorting::KeyIndex;
using sorting::Scratch;

struct TotalOrder {
    uint64_t operator()(double x) const { return total_order_ukey(x); }
};

bool is_nan(double x) { return x != x; }

// (key(v[i]), i) for every value, sorted stably by key.
template <class K>
Result<Scratch<KeyIndex>> sorted_positions(const StorageVector<double>& v, const K& key) {
    const size_t n = v.size();
    BR_ASSIGN(auto buf, Scratch<KeyIndex>::make(2 * n));
    KeyIndex* it = buf.get();
    for (size_t i = 0; i < n; ++i) it[i] = {key(v[i]), i};
    BR_TRY(sorting::pooled_stable_sort(it, it + n, n, ByKey{}));
    return buf;
}

Result<NdArray> counts_array(const std::vector<uint64_t>& c) {
    StorageVector<double> v(c.begin(), c.end());
    return array_1d(v);
}

}  // namespace

Result<StorageVector<double>> sorted_unique_values(StorageVector<double> v) {
    const size_t n = v.size();
    if (n < 2) {
        for (double& x : v)
            if (x == 0.0) x = 0.0;
        return v;
    }
    // Sorted as total order keys: equal keys are identical values, so any sort gives the stable
    // sort's result.
    auto* k = reinterpret_cast<sorting::word64*>(v.data());
    for (size_t i = 0; i < n; ++i) {
        const int64_t b = std::bit_cast<int64_t>(v[i] == 0.0 ? 0.0 : v[i]);
        k[i] = sorting::total_order_bits(b);
    }
    pool::StopScope scope;
    if (!sorting::sort_int64(k, n, &sorting::kStopRequested)) return ErrorValue::stopped();
    // A key is dropped when it is the last kept one's (== values: zeros are all +0.0 here) or
    // both are NaN; without branches, since repeats come in random runs.
    auto nan_key = [](int64_t key) { return (sorting::total_order_bits(key) & INT64_MAX) > int64_t(kInfBits); };
    // The classes of that relation are runs of the sorted keys, so each key is compared with the
    // one before it, held in a register.
    size_t kept = 1;
    int64_t before = k[0];
    for (size_t i = 1; i < n; ++i) {
        const int64_t x = k[i];
        k[kept] = x;
        kept += !((x == before) | (nan_key(x) & nan_key(before)));
        before = x;
    }
    sorting::from_total_order_keys(k, (int64_t)kept);
    v.resize(kept);
    return v;
}

Result<NdArray> unique(const NdArray& a) {
    const Array& d = a.data;
    const size_t n = (size_t)d.size();
    BR_ASSIGN(auto buf, Scratch<double>::make(n));
    double* v = buf.get();
    if (n > 0) d.copy_to_row_major(v);
    // Bit patterns in unsigned order, as signed keys; equal keys are identical values.
    auto* k = reinterpret_cast<sorting::word64*>(v);
    for (size_t i = 0; i < n; ++i) k[i] = sorting::unsigned_order_bits(k[i]);
    pool::StopScope scope;
    if (!sorting::sort_int64(k, n, &sorting::kStopRequested)) return ErrorValue::stopped();
    // Without branches (repeats come in random runs), each key compared with the one before it.
    size_t kept = n > 0 ? 1 : 0;
    int64_t before = n > 0 ? k[0] : 0;
    for (size_t i = 1; i < n; ++i) {
        const int64_t x = k[i];
        k[kept] = x;
        kept += x != before;
        before = x;
    }
    for (size_t i = 0; i < kept; ++i) k[i] = sorting::unsigned_order_bits(k[i]);
    return array_1d({v, kept});
}

namespace {

// unique_full without first indices or inverse: the values alone, sorted stably (the sequence
// that sorting (value, position) pairs gives), grouped in one pass: the group values written over
// the sorted values, the counts into `counts` when it is not null. Returns the number of groups.
size_t group_sorted_values(double* v, size_t n, double* counts) {
    if (n == 0) return 0;
    // A value opens a group unless it is within 1e-15 of the group's first one, g. In ascending
    // order g <= p <= x for the value p before x, so x - g >= x - p after rounding too: x opens
    // a group when it is not within 1e-15 of p (a NaN difference included), and joins p's group
    // when it equals a finite p; only a close but unequal neighbour needs g. The test so carries
    // no chain of dependent operations from one value to the next.
    size_t k = 0, start = 0;
    double g = v[0];
    for (size_t i = 1; i < n; ++i) {
        const double x = v[i], p = v[i - 1];
        bool opens = !(std::fabs(x - p) < 1e-15);
        if (!opens && x != p) [[unlikely]]
            opens = !(std::fabs(x - g) < 1e-15);
        if (opens) {
            v[k] = g;
            if (counts) counts[k] = (double)(i - start);
            ++k;
            g = x;
            start = i;
        }
    }
    v[k] = g;
    if (counts) counts[k] = (double)(n - start);
    return k + 1;
}

Result<std::vector<NdArray>> unique_values_and_counts(const Array& d, bool return_counts) {
    const size_t n = (size_t)d.size();
    // A row-major array (a 1-D one included) is sorted from where it lies; any other is copied in
    // order first.
    const bool in_place = n > 0 && d.is_row_major();
    BR_ASSIGN(auto buf, Scratch<double>::make(in_place ? n : 2 * n));
    double* v = buf.get();
    if (n > 0) {
        if (in_place) sorting::sort_values_stably(d.base(), (int64_t)n, v);
        else {
            d.copy_to_row_major(v + n);
            sorting::sort_values_stably(v + n, (int64_t)n, v);
        }
    }
    Scratch<double> counts;
    if (return_counts) {
        BR_ASSIGN(counts, Scratch<double>::make(n));
    }
    const size_t k = group_sorted_values(v, n, return_counts ? counts.get() : nullptr);
    std::vector<NdArray> out;
    BR_ASSIGN(NdArray u, array_1d({v, k}));
    out.push_back(std::move(u));
    if (return_counts) {
        BR_ASSIGN(NdArray c, array_1d({counts.get(), k}));
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

Result<std::vector<NdArray>> unique_full(const NdArray& a, bool return_index, bool return_inverse,
                                         bool return_counts) {
    if (!return_index && !return_inverse) return unique_values_and_counts(a.data, return_counts);
    const StorageVector<double> vals = flat_values(a.data);
    const size_t n = vals.size();
    BR_ASSIGN(auto sorted, sorted_positions(vals, [](double x) { return nan_last_key(x); }));
    const KeyIndex* it = sorted.get();

    // A group holds the values within 1e-15 of its first one; a NaN difference never is, so
    // every NaN and every infinity stands alone. An element's inverse entry is its own group: for
    // a number that is the first group within 1e-15 of it (the groups before are at least 1e-15
    // below its group's first value), and a NaN or an infinity points at its own entry.
    StorageVector<double> values, first, inverse(return_inverse ? n : 0);
    std::vector<uint64_t> counts;
    for (size_t i = 0; i < n; ++i) {
        const double x = vals[it[i].index];
        if (i > 0 && std::fabs(x - values.back()) < 1e-15) {
            ++counts.back();
        } else {
            values.push_back(x);
            first.push_back((double)it[i].index);
            counts.push_back(1);
        }
        if (return_inverse) inverse[it[i].index] = (double)(values.size() - 1);
    }

    std::vector<NdArray> out;
    BR_ASSIGN(NdArray u, array_1d(values));
    out.push_back(std::move(u));
    if (return_index) {
        BR_ASSIGN(NdArray f, array_1d(first));
        out.push_back(std::move(f));
    }
    if (return_inverse) {
        BR_ASSIGN(NdArray inv, array_1d(inverse));
        out.push_back(std::move(inv));
    }
    if (return_counts) {
        BR_ASSIGN(NdArray c, counts_array(counts));
        out.push_back(std::move(c));
    }
    return out;
}

Result<std::vector<NdArray>> unique_all_rs(const NdArray& x) {
    StorageVector<double> vals = flat_values(x.data);
    const size_t n = vals.size();
    for (double& v : vals)
        if (v == 0.0) v = 0.0;
    BR_ASSIGN(auto sorted, sorted_positions(vals, TotalOrder{}));
    const KeyIndex* it = sorted.get();

    // The runs of sorted_unique_values: a value starts a new one unless it is == to the run's
    // first value or both are NaN. Every element takes its run's slot; a NaN merged into a run
    // whose first NaN has another payload (or sign) takes that run's slot too.
    StorageVector<double> values, first, inverse(n);
    std::vector<uint64_t> counts;
    for (size_t i = 0; i < n; ++i) {
        const size_t p = it[i].index;
        const double v = vals[p];
        if (i == 0 || !(v == values.back() || (is_nan(v) && is_nan(values.back())))) {
            values.push_back(v);
            first.push_back((double)p);
            counts.push_back(0);
        }
        ++counts.back();
        first.back() = std::min(first.back(), (double)p);
        inverse[p] = (double)(values.size() - 1);
    }

    std::vector<NdArray> out;
    BR_ASSIGN(NdArray u, array_1d(values));
    out.push_back(std::move(u));
    BR_ASSIGN(NdArray f, array_1d(first));
    out.push_back(std::move(f));
    BR_ASSIGN(NdArray inv, array_1d(inverse));
    out.push_back(std::move(inv));
    BR_ASSIGN(NdArray c, counts_array(counts));
    out.push_back(std::move(c));
    return out;
}

}  // namespace brontel::setops
