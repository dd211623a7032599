// The ndarray class: constructor, methods, attributes and type slots. Each table is the one list
// of its kind; a subsystem that gives ndarray a method, attribute or slot adds one line here.
#include "binary/compare_operator.h"
#include "core/binding/reading_entry.h"
#include "core/binding/scalar_objects.h"
#include "binary/operators.h"
#include "binary/truth_tests.h"
#include "ndarray/ndarray.h"
#include "formatting/formatting.h"
#include "indexing/access.h"
#include "searching/searching.h"
#include "manipulation/manipulation.h"
#include "mathematics/mathematics.h"
#include "sorting/sorting.h"
#include "statistics/statistics.h"

namespace brontel {
namespace {

// The Chinese texts are the module's own published docstrings and messages, kept word for word: not to be translated.
FnSpec spec_new{"__new__(data)", "", "ndarray"};
// Each spec holds a signature text, a docstring and the class name; the signature's parameter
// names are the names the method accepts. `tolist` has only `$self`, so it is bound with
// `noargs_method` below, like every other spec whose signature lists only `$self`.
FnSpec spec_tolist{"tolist($self)", "", "ndarray"};
// `*args` lets `item` take any number of positions; `nd::item` receives them as its `VarArgs`.
FnSpec spec_item{"item($self, *args)", "", "ndarray"};
FnSpec spec_astype{"astype($self, dtype)", "", "ndarray"};
FnSpec spec_fill{"fill($self, value)", "", "ndarray"};
// `copy` and `__copy__` both bind `nd::copy`, so `copy.copy(a)` behaves like `a.copy()`: a clone
// that a stop signal can end once the array has 2^20 elements or more.
FnSpec spec_copy{"copy($self)", "", "ndarray"};
FnSpec spec_copy_hook{"__copy__($self)", "", "ndarray"};
// `memo` reaches `nd::deep_copy` and is ignored there. Unlike `copy`, the clone it makes never
// asks the stop flag, whatever its size.
FnSpec spec_deepcopy_hook{"__deepcopy__($self, memo)", "", "ndarray"};
FnSpec spec_reduce_ex{"__reduce_ex__($self, protocol)", "", "ndarray"};
// `__reduce__` calls `reduce_ex` with protocol 2, so it never yields PickleBuffers; only
// `__reduce_ex__` with a protocol of 5 or more does.
FnSpec spec_reduce{"__reduce__($self)", "", "ndarray"};
// This is the only spec here with a docstring of its own. `conjugate` below binds the same
// `nd::conj`, so the two methods always agree.
FnSpec spec_conj{"conj($self)", "共轭（复数取反虚部；实数返回自身副本）。", "ndarray"};
FnSpec spec_conjugate{"conjugate($self)", "", "ndarray"};
FnSpec spec_nonzero{"nonzero($self)", "", "ndarray"};
FnSpec spec_all{"all($self)", "", "ndarray"};
FnSpec spec_any{"any($self)", "", "ndarray"};
FnSpec spec_reshape{"reshape($self, shape)", "", "ndarray"};
FnSpec spec_flatten{"flatten($self)", "", "ndarray"};
// `ravel` binds the same `manip::flatten_c_order` as `flatten`, so the two give the same result.
FnSpec spec_ravel{"ravel($self)", "", "ndarray"};
FnSpec spec_squeeze{"squeeze($self)", "", "ndarray"};
FnSpec spec_sum{"sum($self, axis=None, keepdims=False)", "", "ndarray"};
FnSpec spec_mean{"mean($self, axis=None, keepdims=False)", "", "ndarray"};
FnSpec spec_prod{"prod($self, axis=None, keepdims=False)", "", "ndarray"};
FnSpec spec_std{"std($self, axis=None, ddof=0, keepdims=False)", "", "ndarray"};
FnSpec spec_var{"var($self, axis=None, ddof=0, keepdims=False)", "", "ndarray"};
FnSpec spec_max{"max($self, axis=None, keepdims=False)", "", "ndarray"};
FnSpec spec_min{"min($self, axis=None, keepdims=False)", "", "ndarray"};
FnSpec spec_argmax{"argmax($self)", "", "ndarray"};
FnSpec spec_argmin{"argmin($self)", "", "ndarray"};
FnSpec spec_cumsum{"cumsum($self, axis=None)", "", "ndarray"};
FnSpec spec_cumprod{"cumprod($self, axis=None)", "", "ndarray"};
FnSpec spec_resize{"resize($self, new_shape)", "", "ndarray"};
FnSpec spec_repeat{"repeat($self, repeats, axis=None)", "", "ndarray"};
FnSpec spec_diagonal{"diagonal($self, offset=0, axis1=0, axis2=1)", "", "ndarray"};
FnSpec spec_trace{"trace($self, offset=0, axis1=0, axis2=1)", "", "ndarray"};
FnSpec spec_clip{"clip($self, a_min, a_max)", "", "ndarray"};
// Has no default for `ndigits`, unlike the statistics specs, which spell out their defaults in the
// signature text.
FnSpec spec_round{"__round__($self, ndigits)", "", "ndarray"};
// `sort` and `argsort` are the only entries registered with `Gil::Released`.
FnSpec spec_sort{"sort($self, axis=...)", "", "ndarray"};
FnSpec spec_argsort{"argsort($self, axis=...)", "", "ndarray"};
FnSpec spec_getitem_slice{"__getitem_slice__($self, py_slice)", "", "ndarray"};
FnSpec spec_setitem_slice{"__setitem_slice__($self, py_slice, value)", "", "ndarray"};
FnSpec spec_take{"take($self, indices, axis)", "", "ndarray"};
FnSpec spec_put{"put($self, indices, values)", "", "ndarray"};
// Python has no type slot for `complex()`, so `__complex__` is listed as a method. `float()` and
// `int()` reach their refusals through `nb_float` and `nb_int` in the slot table instead.
FnSpec spec_complex{"__complex__($self)", "", "ndarray"};

// Builds the method table from one list of entries, pairing each bound function with its spec.
PyMethodDef* ndarray_methods() {
    // The entries are static, so they are built once. Their order is the order of the resulting
    // table.
    static const MethodItem items[] = {
        noargs_method<nd::tolist, &spec_tolist>(),
        fast_method<nd::item, &spec_item>(),
        fast_method<nd::astype, &spec_astype>(),
        fast_method<nd::fill, &spec_fill>(),
        noargs_method<nd::copy, &spec_copy>(),
        noargs_method<nd::copy, &spec_copy_hook>(),
        fast_method<nd::deep_copy, &spec_deepcopy_hook>(),
        fast_method<nd::reduce_ex, &spec_reduce_ex>(),
        noargs_method<nd::reduce, &spec_reduce>(),
        noargs_method<nd::conj, &spec_conj>(),
        noargs_method<nd::conj, &spec_conjugate>(),
        noargs_method<searching::nonzero, &spec_nonzero>(),
        noargs_method<binary::all, &spec_all>(),
        noargs_method<binary::any, &spec_any>(),
        fast_method<manip::reshape_array, &spec_reshape>(),
        noargs_method<manip::flatten_c_order, &spec_flatten>(),
        noargs_method<manip::flatten_c_order, &spec_ravel>(),
        noargs_method<manip::squeeze_array, &spec_squeeze>(),
        fast_method<stats::array_sum, &spec_sum>(),
        fast_method<stats::array_mean, &spec_mean>(),
        fast_method<stats::array_prod, &spec_prod>(),
        fast_method<stats::array_std, &spec_std>(),
        fast_method<stats::array_var, &spec_var>(),
        fast_method<stats::array_max, &spec_max>(),
        fast_method<stats::array_min, &spec_min>(),
        noargs_method<stats::array_argmax, &spec_argmax>(),
        noargs_method<stats::array_argmin, &spec_argmin>(),
        fast_method<stats::cumsum, &spec_cumsum>(),  // releases the lock around its scans itself
        fast_method<stats::cumprod, &spec_cumprod>(),
        fast_method<manip::resize_in_place, &spec_resize>(),  // borrows the array itself: it checks its exports
        fast_method<manip::repeat_array, &spec_repeat>(),
        fast_method<manip::diagonal_method, &spec_diagonal>(),
        fast_method<manip::trace_method, &spec_trace>(),
        fast_method<math::clip_method, &spec_clip>(),
        fast_method<math::round_method, &spec_round>(),
        fast_method<sorting::sort, &spec_sort, Gil::Released>(),
        fast_method<sorting::argsort, &spec_argsort, Gil::Released>(),
        fast_method<indexing::getitem_slice, &spec_getitem_slice>(),
        fast_method<indexing::setitem_slice, &spec_setitem_slice>(),
        fast_method<indexing::take, &spec_take>(),
        fast_method<indexing::put, &spec_put>(),
        noargs_method<nd::refuse_complex, &spec_complex>(),
    };
    // The count comes from the list itself, so adding a method needs no other change here.
    constexpr size_t n = sizeof(items) / sizeof(items[0]);
    // The table is static and so zero-filled, and it has one more entry than there are methods.
    // That last all-null entry is the end marker Python looks for.
    static PyMethodDef defs[n + 1];
    // If filling fails, nullptr is returned, and `ndarray_slots` passes it on without building any
    // slots.
    if (!method_defs(items, n, defs)) return nullptr;
    return defs;
}

// The Chinese texts are the module's own published docstrings and messages, kept word for word: not to be translated.
PyGetSetDef ndarray_getters[] = {
    {"shape", getter_entry<nd::shape>, nullptr, nullptr, nullptr},
    {"ndim", reading_getter_entry<nd::ndim>, nullptr, nullptr, nullptr},
    {"size", reading_getter_entry<nd::size>, nullptr, nullptr, nullptr},
    {"dtype", reading_getter_entry<nd::dtype>, nullptr, nullptr, nullptr},
    {"is_complex", reading_getter_entry<nd::is_complex>, nullptr, "是否为复数数组（存在虚部）。", nullptr},
    {"real", getter_entry<nd::real>, nullptr, "实部（复数数组返回实部，实数数组返回自身副本）。", nullptr},
    {"imag", getter_entry<nd::imag>, nullptr, "虚部（复数数组返回虚部，实数数组返回全零数组）。", nullptr},
    {"T", getter_entry<nd::transposed>, nullptr, nullptr, nullptr},
    {"flags", getter_entry<nd::flags>, nullptr, nullptr, nullptr},
    {"__array_interface__", getter_entry<nd::array_interface>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Fetches the method table first, because the slot table stores its address.
PyType_Slot* ndarray_slots() {
    PyMethodDef* methods = ndarray_methods();
    if (!methods) return nullptr;
    // A static initializer runs the first time control reaches it. An early return on failure
    // skips it, so the table is built on the first successful call. Because `defs` is static,
    // every later call gets the same `methods` pointer and the stored entry stays valid.
    static PyType_Slot slots[] = {
        {Py_tp_new, (void*)ctor_entry<NdArray, nd::construct, &spec_new>},
        {Py_tp_dealloc, (void*)ndarray_dealloc},
        {Py_tp_methods, (void*)methods},
        {Py_tp_getset, (void*)ndarray_getters},
        {Py_mp_length, (void*)reading_len_entry<nd::length>},
        {Py_sq_length, (void*)reading_len_entry<nd::length>},  // len() asks this one first
        {Py_nb_bool, (void*)nd::truth},
        {Py_sq_contains, (void*)nd::contains},
        {Py_mp_subscript, (void*)indexing::subscript},
        {Py_mp_ass_subscript, (void*)indexing::ass_subscript},
        {Py_tp_iter, (void*)unary_slot_entry<nd::iter>},
        {Py_bf_getbuffer, (void*)nd::get_buffer},
        {Py_bf_releasebuffer, (void*)nd::release_buffer},
        {Py_tp_repr, (void*)ndarray_repr},
        {Py_tp_str, (void*)ndarray_str},
        {Py_nb_add, (void*)binary::nb_add},
        {Py_nb_subtract, (void*)binary::nb_subtract},
        {Py_nb_multiply, (void*)binary::nb_multiply},
        {Py_nb_true_divide, (void*)binary::nb_true_divide},
        {Py_nb_power, (void*)binary::nb_power},
        {Py_tp_richcompare, (void*)binary::richcompare},
        {Py_nb_negative, (void*)unary_slot_entry<math::negative>},
        {Py_nb_absolute, (void*)unary_slot_entry<math::abs_slot>},
        {Py_nb_float, (void*)unary_slot_entry<nd::refuse_float>},
        {Py_nb_int, (void*)unary_slot_entry<nd::refuse_int>},
        {0, nullptr},
    };
    // Returns the same static table on every successful call; the closing `{0, nullptr}` entry
    // ends it.
    return slots;
}

}  // namespace

// The Chinese texts are the module's own published docstrings and messages, kept word for word: not to be translated.
extern const ClassDef ndarray_class = {
    "ndarray",
    "ndarray(data)\n--\n\n"
    "N 维数组，元素为 64 位浮点数。复数数组的存储：实部始终保存在 data 中（形状相同），"
    "虚部保存在形状相同的 imag 中；实数数组没有 imag。",
    sizeof(NdArrayObject), ndarray_slots, true};

}  // namespace brontel
