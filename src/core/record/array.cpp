/*
 * Works out element counts and strides for shapes, tests layouts (row major, column major, or one
 * dense block that may run through negative strides), and builds Arrays by taking storage from
 * Storage::allocate and then setting shape, strides, offset and size. A layout that is one block
 * is copied with a single memcpy of that block and keeps its strides. Any other layout is gathered
 * through move_elements into a new row-major array. Large fills stream past the cache. NdArray
 * pairs a real part with an optional imaginary part, and clone, transpose and conjugate act on
 * each part.
 */
#include "core/record/array.h"
#include "core/record/move.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/numerics/vector_level.h"

#if defined(BR_HAVE_X86_KERNELS)
#include <emmintrin.h>
#endif

namespace brontel {

std::optional<int64_t> checked_size(std::span<const int64_t> shape) {
    int64_t n = 1;
    bool zero = false;
    bool overflow = false;
    // A negative length fails at once, even after a zero. A zero makes the count 0, but the other
    // lengths must still multiply without overflow: {3,0,4} gives 0, while {2^40,0,2^40} gives
    // nullopt.
    for (int64_t d : shape) {
        if (d < 0) return std::nullopt;
        if (d == 0) {
            zero = true;
            continue;
        }
        if (!overflow && __builtin_mul_overflow(n, d, &n)) overflow = true;
    }
    if (overflow) return std::nullopt;  // the product of the non-zero lengths must fit
    return zero ? 0 : n;
}

// Strides count elements, and a length of 0 counts as 1 so that each stride stays positive: shape
// {2,0,3} gives {3,3,1}.
Strides row_major_strides(std::span<const int64_t> shape) {
    Strides s(shape.size(), 0);
    int64_t acc = 1;
    for (size_t k = shape.size(); k-- > 0;) {
        s[k] = acc;
        acc *= std::max<int64_t>(shape[k], 1);
    }
    return s;
}

// The mirror of the row-major case, with the first axis densest: shape {2,3,4} gives {1,2,6}.
Strides col_major_strides(std::span<const int64_t> shape) {
    Strides s(shape.size(), 0);
    int64_t acc = 1;
    for (size_t k = 0; k < shape.size(); ++k) {
        s[k] = acc;
        acc *= std::max<int64_t>(shape[k], 1);
    }
    return s;
}

// The largest cache of the processor, from the kernel's description of the first CPU's caches
// ("32768K"); 0 when it cannot be read.
static int64_t largest_cache_bytes() {
    int64_t best = 0;
    // The indices are read in order until the first one that is missing. A value above 2^30 is
    // skipped, so the shift by up to 30 bits cannot overflow. A size with no unit letter counts as
    // bytes.
    for (int i = 0; i < 16; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/size", i);
        FILE* f = std::fopen(path, "r");
        if (!f) break;
        long long v = 0;
        char unit = 0;
        const int got = std::fscanf(f, "%lld%c", &v, &unit);
        std::fclose(f);
        if (got < 1 || v <= 0 || v > (1LL << 30)) continue;
        const int64_t bytes = unit == 'K' ? v << 10 : unit == 'M' ? v << 20 : unit == 'G' ? v << 30 : v;
        best = std::max<int64_t>(best, bytes);
    }
    return best;
}

// Blocks larger than the last-level cache (and than 16 MiB) are written with non-temporal stores:
// they would not stay in the cache anyway, and streaming them saves reading every line from memory
// before it is overwritten. A block the cache holds is written through it, where the stores are
// faster and whoever reads the block next finds it. Read once, at the first fill past the floor (a
// race only reads it twice).
constexpr int64_t kStreamFloor = (int64_t(16) << 20) / (int64_t)sizeof(double);
// Holds the threshold in elements, with 0 meaning not read yet, and never below kStreamFloor: a 32
// MiB cache gives 4Mi elements.
static int64_t stream_from_elements() {
    static std::atomic<int64_t> from{0};
    int64_t n = from.load(std::memory_order_relaxed);
    if (n == 0) {
        n = std::max<int64_t>(largest_cache_bytes() / (int64_t)sizeof(double), kStreamFloor);
        from.store(n, std::memory_order_relaxed);
    }
    return n;
}

static void fill_values(double* p, int64_t n, double v) {
#if defined(BR_HAVE_X86_KERNELS)
    // The floor is tested first, so fills below 16 MiB never read the cache sizes.
    if (n >= kStreamFloor && n > stream_from_elements()) {
        // _mm_stream_pd needs 16-byte alignment. A double is 8-byte aligned, so one scalar store
        // is enough to reach it, and an odd last element is also stored as a scalar.
        if ((uintptr_t)p % 16 != 0) {
            *p++ = v;
            --n;
        }
        const __m128d x = _mm_set1_pd(v);
        int64_t i = 0;
        for (; i + 2 <= n; i += 2) _mm_stream_pd(p + i, x);
        if (i < n) p[i] = v;
        // The fence orders the streaming stores ahead of any later store, before the block is
        // handed back.
        _mm_sfence();
        return;
    }
#endif
    std::fill_n(p, n, v);
}

static bool any_zero(std::span<const int64_t> shape) {
    for (auto d : shape)
        if (d == 0) return true;
    return false;
}

bool is_row_major(std::span<const int64_t> shape, std::span<const int64_t> strides) {
    // An empty array counts as row major whatever its strides are. An axis of length 1 is skipped
    // because its stride never moves the address: shape {1,3} with strides {99,1} passes.
    if (any_zero(shape)) return true;
    int64_t acc = 1;
    for (size_t k = shape.size(); k-- > 0;) {
        if (shape[k] == 1) continue;
        if (strides[k] != acc) return false;
        acc *= shape[k];
    }
    return true;
}

bool is_col_major(std::span<const int64_t> shape, std::span<const int64_t> strides) {
    if (any_zero(shape)) return true;
    int64_t acc = 1;
    for (size_t k = 0; k < shape.size(); ++k) {
        if (shape[k] == 1) continue;
        if (strides[k] != acc) return false;
        acc *= shape[k];
    }
    return true;
}

// Axes are sorted by the size of their strides, and each must step by the product of the lengths
// below it. `lowest` sums s*(len-1) over the negative strides: shape {2,3} with strides {-3,1} is
// one block with lowest -3. On failure `lowest` stays 0.
bool is_one_block(std::span<const int64_t> shape, std::span<const int64_t> strides, int64_t* lowest) {
    if (lowest) *lowest = 0;
    if (is_row_major(shape, strides)) return true;  // the common case, without the sort
    SmallVec<int64_t, 8> axes;
    for (size_t k = 0; k < shape.size(); ++k)
        if (shape[k] != 1) axes.push_back((int64_t)k);
    std::sort(axes.begin(), axes.end(), [&](int64_t a, int64_t b) {
        int64_t sa = strides[a] < 0 ? -strides[a] : strides[a];
        int64_t sb = strides[b] < 0 ? -strides[b] : strides[b];
        return sa < sb;
    });
    int64_t acc = 1, low = 0;
    for (int64_t k : axes) {
        int64_t s = strides[k];
        int64_t a = s < 0 ? -s : s;
        if (a != acc) return false;
        if (s < 0) low += s * (shape[k] - 1);
        acc *= shape[k];
    }
    if (lowest) *lowest = low;
    return true;
}

// A shape with a negative length, or one whose count overflows, reports size 0.
int64_t View::size() const { return checked_size(shape).value_or(0); }

Result<Array> Array::empty(std::span<const int64_t> shape, bool zeroed) {
    auto n = checked_size(shape);
    if (!n) return allocation_error(shape);
    Array a;
    a.storage_ = Storage::allocate((size_t)*n, zeroed);
    if (!a.storage_.ptr()) return allocation_error(shape);
    a.shape_ = Shape(shape);
    a.strides_ = row_major_strides(shape);
    a.size_ = *n;
    return a;
}

// Strides that do not form one block are not honoured, and the result is row major. When a stride
// is negative, the element with all indices 0 sits at -low within the block.
Result<Array> Array::empty_strided(std::span<const int64_t> shape, std::span<const int64_t> strides) {
    auto n = checked_size(shape);
    if (!n) return allocation_error(shape);
    int64_t low = 0;
    if (!brontel::is_one_block(shape, strides, &low)) return empty(shape);
    Array a;
    a.storage_ = Storage::allocate((size_t)*n);
    if (!a.storage_.ptr()) return allocation_error(shape);
    a.shape_ = Shape(shape);
    a.strides_ = Strides(strides);
    a.offset_ = *n ? -low : 0;
    a.size_ = *n;
    return a;
}

Result<Array> Array::filled(std::span<const int64_t> shape, double value) {
    // Only +0.0 uses the zeroed allocation, which may skip writing large blocks. Both -0.0, whose
    // sign bit is set, and NaN, which compares unequal, are written.
    BR_ASSIGN(Array a, empty(shape, value == 0.0 && !std::signbit(value)));
    if (!(value == 0.0 && !std::signbit(value))) fill_values(a.storage_.ptr(), a.size_, value);
    return a;
}

// A zero-dimensional array, with an empty shape and one element.
Result<Array> Array::scalar(double value) {
    Array a;
    a.storage_ = Storage::allocate(1);
    if (!a.storage_.ptr()) return allocation_error(std::span<const int64_t>());
    a.storage_.ptr()[0] = value;
    return a;
}

Result<Array> Array::from_values(std::span<const int64_t> shape, std::span<const double> values) {
    auto n = checked_size(shape);
    if (!n) return shape_error(ShapeErrorKind::Overflow);
    // The values must number exactly the product of the lengths. An empty shape axis needs an
    // empty span, and memcpy is skipped there because its data pointer may be null.
    if ((uint64_t)*n != values.size()) return shape_error(ShapeErrorKind::IncompatibleShape);
    BR_ASSIGN(Array a, empty(shape));
    if (!values.empty()) std::memcpy(a.storage_.ptr(), values.data(), values.size() * sizeof(double));
    return a;
}

// Meaningful only for a one-block layout. For any other layout `low` stays 0 and the result is
// base().
const double* Array::block_start() const {
    int64_t low = 0;
    brontel::is_one_block(shape_, strides_, &low);
    return base() + low;
}

// No bounds are checked: idx must hold one valid index per axis.
double Array::at(std::span<const int64_t> idx) const {
    const double* p = base();
    for (size_t k = 0; k < idx.size(); ++k) p += idx[k] * strides_[k];
    return *p;
}

namespace {

// memcpy of n elements, in pieces of 2^20 between which stop() is asked when given; false when it
// said stop.
bool copy_elements(double* dst, const double* src, size_t n, Array::StopQuestion stop) {
    // stop() is asked between pieces and never before the first, so a copy of 2^20 elements or
    // fewer never asks. Three times 2^20 elements asks twice.
    if (!stop) {
        std::memcpy(dst, src, n * sizeof(double));
        return true;
    }
    constexpr size_t kPiece = size_t(1) << 20;
    for (size_t i = 0; i < n; i += kPiece) {
        if (i > 0 && stop()) return false;
        std::memcpy(dst + i, src + i, std::min(kPiece, n - i) * sizeof(double));
    }
    return true;
}

}  // namespace

Result<Array> Array::clone() const { return clone(nullptr); }

// Copies the whole storage, including any elements outside the layout, and keeps the same offset
// and strides, so the copy indexes exactly like the original.
Result<Array> Array::clone(StopQuestion stop) const {
    Array a;
    a.storage_ = Storage::allocate(storage_.len());
    if (!a.storage_.ptr()) return allocation_error(shape_);
    if (storage_.len() && !copy_elements(a.storage_.ptr(), storage_.ptr(), storage_.len(), stop))
        return ErrorValue::stopped();
    a.shape_ = shape_;
    a.strides_ = strides_;
    a.offset_ = offset_;
    a.size_ = size_;
    return a;
}

// A one-block view copies just its block and keeps its strides, with the offset set from `low` as
// in empty_strided.
Result<Array> Array::copy_of_view(const View& v, StopQuestion stop) {
    int64_t low = 0;
    if (!brontel::is_one_block(v.shape, v.strides, &low)) return copy_row_major(v);
    auto n = checked_size(v.shape);
    if (!n) return allocation_error(v.shape);
    Array a;
    a.storage_ = Storage::allocate((size_t)*n);
    if (!a.storage_.ptr()) return allocation_error(v.shape);
    if (*n && !copy_elements(a.storage_.ptr(), v.base + low, (size_t)*n, stop)) return ErrorValue::stopped();
    a.shape_ = v.shape;
    a.strides_ = v.strides;
    a.offset_ = *n ? -low : 0;
    a.size_ = *n;
    return a;
}

// `base` points at a non-empty array's element with all indices 0.
static void gather_row_major(const double* base, std::span<const int64_t> shape, std::span<const int64_t> strides,
                             double* out) {
    // Skipped for an empty array, whose `base` may point at no element.
    if (is_row_major(shape, strides)) {  // logical order is storage order: one block from `base`
        int64_t n = 1;
        for (int64_t d : shape) n *= d;
        std::memcpy(out, base, (size_t)n * sizeof(double));
        return;
    }
    move_elements(View{base, Shape(shape), Strides(strides)}, out, row_major_strides(shape));
}

Result<Array> Array::copy_row_major(const View& v) {
    BR_ASSIGN(Array a, empty(v.shape));
    // The size test keeps empty views away from gather_row_major.
    if (a.size_) gather_row_major(v.base, v.shape, v.strides, a.storage_.ptr());
    return a;
}

void Array::copy_to_row_major(double* out) const {
    if (size_) gather_row_major(base(), shape_, strides_, out);
}

void Array::fill(double value) {
    if (size_ == 0) return;
    int64_t low = 0;
    // A one-block layout is filled as one contiguous run starting at its lowest element. Any other
    // layout goes line by line, with the callback given a start, a count and a stride.
    if (brontel::is_one_block(shape_, strides_, &low)) {
        fill_values(base() + low, size_, value);
        return;
    }
    for_each_line(base(), shape_, strides_, [&](const double* cp, int64_t n, int64_t s) {
        double* p = const_cast<double*>(cp);  // the walk is shared with readers
        for (int64_t i = 0; i < n; ++i) p[i * s] = value;
    });
}

void Array::set_layout(Shape shape, Strides strides, int64_t offset) {
    shape_ = std::move(shape);
    strides_ = std::move(strides);
    offset_ = offset;
    // The size comes from the new shape alone, 0 on overflow. Nothing checks that the new layout
    // fits the storage.
    size_ = checked_size(shape_).value_or(0);
}

Result<NdArray> NdArray::clone() const { return clone(nullptr); }

Result<NdArray> NdArray::clone(Array::StopQuestion stop) const {
    BR_ASSIGN(Array d, data.clone(stop));
    if (!imag) return NdArray(std::move(d));
    BR_ASSIGN(Array i, imag->clone(stop));
    return NdArray(std::move(d), std::move(i));
}

static Result<Array> transpose_part(const Array& a, Array::StopQuestion stop) {
    // An array of fewer than two axes is its own transpose, so it is cloned.
    if (a.ndim() < 2) return a.clone(stop);
    View v;
    v.base = a.base();
    // The shape and strides are reversed without moving anything. When the result is one block,
    // copy_of_view keeps the reversed strides, so the copy holds its elements in the source's
    // memory order.
    for (size_t k = a.ndim(); k-- > 0;) {
        v.shape.push_back(a.shape()[k]);
        v.strides.push_back(a.strides()[k]);
    }
    return Array::copy_of_view(v, stop);
}

Result<NdArray> transpose_array(const NdArray& a) { return transpose_array_stoppable(a, nullptr); }

Result<NdArray> transpose_array_stoppable(const NdArray& a, Array::StopQuestion stop) {
    BR_ASSIGN(Array d, transpose_part(a.data, stop));
    if (!a.imag) return NdArray(std::move(d));
    BR_ASSIGN(Array i, transpose_part(*a.imag, stop));
    return NdArray(std::move(d), std::move(i));
}

Result<NdArray> conjugate_array(const NdArray& a) {
    BR_ASSIGN(Array d, a.data.clone());
    if (!a.imag) return NdArray(std::move(d));
    const Array& im = *a.imag;
    const uint64_t sign = uint64_t(1) << 63;
    // Xor of the sign bit rather than negation: 0.0 becomes -0.0, and a NaN's sign flips too.
    auto flip = [sign](double x) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) ^ sign); };
    // The output takes the same strides, so index k of both blocks names the same element.
    if (im.is_one_block()) {
        BR_ASSIGN(Array out, Array::empty_strided(im.shape(), im.strides()));
        const double* src = im.block_start();
        double* dst = const_cast<double*>(out.block_start());
        for (int64_t k = 0; k < im.size(); ++k) dst[k] = flip(src[k]);
        return NdArray(std::move(d), std::move(out));
    }
    BR_ASSIGN(Array out, Array::empty(im.shape()));
    double* dst = out.base();
    // A layout that is not one block writes into a row-major array, with dst advancing once per
    // element visited.
    for_each_line(im.base(), im.shape(), im.strides(), [&](const double* p, int64_t n, int64_t s) {
        for (int64_t k = 0; k < n; ++k) *dst++ = flip(p[k * s]);
    });
    return NdArray(std::move(d), std::move(out));
}

}  // namespace brontel
