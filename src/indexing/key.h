// Multi-part index keys: a tuple of integers, slices, lists and index arrays (one item per axis),
// or a single whole-array 0/1 mask, parsed against the axis lengths the caller passes. Parsing
// reads no element of the target and checks no position against its axis: integers and
// positions are wrapped once from the end, and the range check belongs to the gather and the
// scatter, so the read and the write path accept exactly the same keys.
#pragma once

#include <Python.h>

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/record/array.h"
#include "core/errors/error.h"
#include "core/binding/object.h"
#include "core/numerics/saturate.h"

namespace brontel::indexing {

// start, stop, step as a slice's `indices` gives them for the axis length: step > 0 keeps
// 0 <= start, stop <= L; step < 0 keeps -1 <= start, stop <= L - 1; step is never 0.
struct SliceItem {
    int64_t start = 0, stop = 0, step = 1;
};
struct IntItem {
    int64_t value = 0;  // wrapped once: v + L when v < 0
};
// A list, or an index array of 0 or 1 axes: positions in order, duplicates kept.
struct PositionsItem {
    std::vector<int64_t> positions;
};
// An index array of 2 or more axes: positions in row-major order and the array's shape.
struct IndexArrayItem {
    std::vector<int64_t> positions;
    Shape shape;
};
// A whole-array mask: the flat row-major positions of its 1.0 elements, ascending. A reader that
// keeps the mask's borrow for the whole call reads it in place instead: `values` (row-major,
// `length` elements, the target's size) and `count`, the number of 1.0 elements.
struct MaskItem {
    std::vector<uint64_t> positions;
    const double* values = nullptr;
    int64_t count = 0, length = 0;
    int64_t size() const { return values ? count : (int64_t)positions.size(); }
};
using KeyItem = std::variant<SliceItem, IntItem, PositionsItem, IndexArrayItem, MaskItem>;

// The parsed key: item k applies to axis k. The first four items live inline, so a key of
// integers and slices is parsed without a heap allocation.
class ParsedKey {
public:
    static constexpr size_t kInline = 4;

    ParsedKey() {}
    ParsedKey(const ParsedKey&) = delete;
    ParsedKey& operator=(const ParsedKey&) = delete;
    ~ParsedKey() {
        clear();
        mask_borrow_.reset();  // the flag lives in the owner, which the reference may free
        Py_XDECREF(mask_owner_);
    }

    size_t size() const { return n_; }
    KeyItem& operator[](size_t i) { return i < kInline ? inline_items()[i] : more_[i - kInline]; }
    const KeyItem& operator[](size_t i) const {
        return i < kInline ? const_cast<ParsedKey*>(this)->inline_items()[i] : more_[i - kInline];
    }
    void push_back(KeyItem item) {
        if (n_ < kInline) new (inline_items() + n_) KeyItem(std::move(item));
        else more_.push_back(std::move(item));
        ++n_;
    }
    void clear() {
        for (size_t i = 0; i < n_ && i < kInline; ++i) inline_items()[i].~KeyItem();
        more_.clear();
        n_ = 0;
    }
    // Full slices for the axes the key leaves out (a mask key gets them too; they are ignored).
    void complete(std::span<const int64_t> shape) {
        for (size_t k = n_; k < shape.size(); ++k) push_back(SliceItem{0, shape[k], 1});
    }
    const MaskItem* mask() const { return n_ > 0 ? std::get_if<MaskItem>(&(*this)[0]) : nullptr; }

    // A mask read in place: the array (a new reference) and its borrow live as long as the key.
    void hold_mask(PyObject* owner, SharedBorrow borrow, std::optional<Array> copy) {
        mask_owner_ = owner;
        mask_borrow_ = std::move(borrow);
        mask_copy_ = std::move(copy);
    }
    // The array a mask is read in place from, if any.
    PyObject* mask_owner() const { return mask_owner_; }
    // A mask read in place is listed as positions instead and its array let go (for a writer
    // whose target is that array).
    void list_mask_positions();

private:
    // Raw room for the inline items: constructed one by one as they are parsed.
    KeyItem* inline_items() { return std::launder(reinterpret_cast<KeyItem*>(inline_)); }

    alignas(KeyItem) unsigned char inline_[kInline * sizeof(KeyItem)];
    size_t n_ = 0;
    std::vector<KeyItem> more_;
    PyObject* mask_owner_ = nullptr;
    SharedBorrow mask_borrow_;
    std::optional<Array> mask_copy_;
};

// How a whole-array mask is kept: as its positions, or read in place under a borrow held until
// the key is dropped (only for callers that run no Python code after parsing).
enum class MaskMode : unsigned char { Positions, InPlace };

// Parses `key` against the axis lengths `shape` (lengths beyond int64 arrive clamped; they match
// no array). Errors: the type-mismatch TypeError for a key that is no tuple; IndexError "too many
// indices for array"; the first failing item's error.
Status parse_multi_key(PyObject* key, std::span<const int64_t> shape, MaskMode mode, ParsedKey& out);

// One item of a key, for axis length L.
Result<KeyItem> parse_index_item(PyObject* item, int64_t L);

// The real part of an index array in logical order, each value truncated toward zero into a
// signed 64-bit integer (NaN 0, the ends clamped) and wrapped once: a PositionsItem for 0 or 1
// axes, an IndexArrayItem for more.
Result<KeyItem> index_array_to_positions(const Array& a, int64_t L);

// The places of the `count` true elements among values[0 .. n), ascending.
std::vector<uint64_t> mask_true_positions(const double* values, int64_t n, int64_t count);

// A slice for an axis of length L, read as the interpreter reads one for a sequence: each field an
// integer (through __index__) or None, start and stop clamped to the 64-bit range when beyond it,
// then resolved against L; a zero step is a ValueError and a step beyond the 64-bit range an
// OverflowError. The one reader of slices for every key form.
Result<SliceItem> read_slice(PyObject* slice, int64_t L);
// Fields that are None or exact ints: reading them runs no Python code.
bool plain_slice(PyObject* slice);
// read_slice for such fields within the 64-bit range and a step that is neither 0 nor at an end
// of that range; false (nothing read) for any other slice, which read_slice reads or refuses.
bool read_plain_slice(PyObject* slice, int64_t L, SliceItem& out);
// Counted with unsigned magnitudes, so steps near +-2^63 cannot overflow.
int64_t slice_count(const SliceItem& s);

// An integer index counted from the end once: v + L for v < 0 (L >= 0, so no overflow); a value
// still negative stays negative. The one normaliser of every key form; `inside` is its check.
inline int64_t from_end(int64_t v, int64_t L) { return v < 0 ? v + L : v; }
inline bool inside(int64_t j, int64_t L) { return (uint64_t)j < (uint64_t)L; }
// An element of an index array as a position: truncated toward zero with saturation (NaN is 0),
// then counted from the end once. The one reading of index values of every key form.
inline int64_t position_of(double x, int64_t L) { return from_end(saturating_to_int64(x), L); }

// The one-element shortcut: up to kPlainAxes exact ints of a tuple (or, where `lists` is set, a
// list) read in place, so no Python code runs. false when `seq` has another form.
constexpr size_t kPlainAxes = 8;
bool plain_ints(PyObject* seq, bool lists, int64_t* out, size_t& n);

// The offset of the element at `pos` (each counted from the end once) in an array of these
// lengths and strides (no strides: only the check, offset 0); nullopt when a position lies outside
// its axis.
std::optional<int64_t> element_offset(const int64_t* pos, std::span<const int64_t> lens,
                                      std::span<const int64_t> strides);

// Drops the pending error when it is an Exception (a failed conversion that the caller answers by
// trying the next reading); anything else (KeyboardInterrupt, SystemExit) is returned.
Status discard_exception();

// The same for a failure already taken as an error value.
Status drop_exception_value(ErrorValue e);

// Adds the note "while processing '<name>'" to an argument's conversion failure.
ErrorValue with_note(ErrorValue e, const char* name);

// The items of a boolean list as 1.0 and 0.0, each read by extract_bool's conversion (Python's
// bools, NumPy's boolean scalars). An item it refuses ends the reading with TypeError "Boolean
// index list must contain only booleans" (noted with the way to take positions when the item is
// an integer), for every reader of a list key alike; an error that is no Exception passes as it is.
Result<std::vector<double>> read_bool_items(PyObject* const* items, size_t n);

// New references to the items of a list, taken before any item is converted: conversions may run
// Python code (__index__, __bool__, tolist) that changes the list, and the snapshot keeps every
// item alive and the walk within the items that were there.
class ListSnapshot {
public:
    explicit ListSnapshot(PyObject* list) {
        const Py_ssize_t n = PyList_GET_SIZE(list);
        items_.reserve((size_t)n);
        for (Py_ssize_t i = 0; i < n; ++i) items_.push_back(Py_NewRef(PyList_GET_ITEM(list, i)));
    }
    ListSnapshot(const ListSnapshot&) = delete;
    ListSnapshot& operator=(const ListSnapshot&) = delete;
    ~ListSnapshot() {
        for (PyObject* o : items_) Py_DECREF(o);
    }
    size_t size() const { return items_.size(); }
    PyObject* operator[](size_t i) const { return items_[i]; }
    PyObject* const* data() const { return items_.data(); }

private:
    std::vector<PyObject*> items_;
};

}  // namespace brontel::indexing
