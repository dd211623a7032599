"""The ndarray record: attributes, flags, copies, conjugation, length and iteration."""
import math
import os
import struct
import textwrap

import numpy as np
import pytest

import brontel as bt
from conftest import run_python


def strides(a):
    return memoryview(a).strides


def test_basic_attributes():
    a = bt.array([[1, 2, 3], [4, 5, 6]])
    assert (a.shape, a.ndim, a.size, a.dtype, a.is_complex) == ((2, 3), 2, 6, "float64", False)
    s = bt.array(2.0)
    assert (s.shape, s.ndim, s.size) == ((), 0, 1)
    e = bt.zeros((3, 0))
    assert (e.shape, e.size, e.T.shape) == ((3, 0), 0, (0, 3))
    c = bt.array([1j, 0])
    assert (c.dtype, c.is_complex) == ("complex128", True)
    for name in ("shape", "ndim", "size", "dtype", "is_complex", "real", "imag", "T", "flags"):
        with pytest.raises(AttributeError):
            setattr(a, name, 1)


def test_docstrings():
    assert bt.ndarray.is_complex.__doc__ == "是否为复数数组（存在虚部）。"
    assert bt.ndarray.real.__doc__ == "实部（复数数组返回实部，实数数组返回自身副本）。"
    assert bt.ndarray.imag.__doc__ == "虚部（复数数组返回虚部，实数数组返回全零数组）。"
    assert bt.ndarray.shape.__doc__ is None
    assert bt.ndarray.conj.__doc__ == "共轭（复数取反虚部；实数返回自身副本）。"
    for name, sig in [("conj", "($self)"), ("copy", "($self)"), ("conjugate", "($self)"), ("tolist", "($self)"),
                      ("item", "($self, *args)"), ("astype", "($self, dtype)"), ("fill", "($self, value)")]:
        assert getattr(bt.ndarray, name).__text_signature__ == sig
        if name != "conj":
            assert not getattr(bt.ndarray, name).__doc__
    assert bt.ndarray.__text_signature__ == "(data)"
    assert bt.ndarray_iter.__doc__ == "ndarray 迭代器"


def test_real_and_imag():
    c = bt.array([[1 + 2j, 3], [0, -1j]])
    assert c.real.tolist() == [[1, 3], [0, 0]] and c.real.dtype == "float64"
    assert c.imag.tolist() == [[2, 0], [0, -1]] and c.imag.dtype == "float64"
    r = bt.array([[1, 2], [3, 4]])
    assert r.imag.tolist() == [[0, 0], [0, 0]] and not r.imag.is_complex
    assert r.real.tolist() == r.tolist()
    t = r.T
    assert strides(t.real) == strides(t) == (8, 16)  # copy of a whole record keeps its layout
    r.real.fill(9)
    r.imag.fill(9)
    t.fill(9)
    assert r.tolist() == [[1, 2], [3, 4]]


def test_transpose():
    a = bt.array([[1, 2, 3], [4, 5, 6]])
    t = a.T
    assert t.shape == (3, 2) and strides(t) == (8, 24)
    assert t.tolist() == np.array(a.tolist()).T.tolist()
    tt = t.T
    assert tt.tolist() == a.tolist() and strides(tt) == (24, 8)
    v = bt.array([1, 2, 3])
    vt = v.T
    vt.fill(0)
    assert v.tolist() == [1, 2, 3]
    assert bt.array(5).T.shape == ()
    c = bt.array([[1j, 2], [3, 4j]])
    assert c.T.tolist() == [[1j, 3], [2, 4j]]
    x = np.arange(24.0).reshape(2, 3, 4)
    assert bt.array(x).T.tolist() == x.T.tolist()


def test_flags():
    a = bt.array([[1, 2], [3, 4]]).T
    f, g = a.flags, a.flags
    assert f is not g and type(f).__name__ == "ArrayFlags"
    assert (f.C_CONTIGUOUS, f.F_CONTIGUOUS, f.OWNDATA, f.WRITEABLE, f.ALIGNED) == (True,) * 5
    assert (f.WRITEBACKIFCOPY, f.UPDATEIFCOPY) == (False, False)
    text = (
        "  C_CONTIGUOUS : true\n  F_CONTIGUOUS : true\n  OWNDATA : true\n  WRITEABLE : true\n"
        "  ALIGNED : true\n  WRITEBACKIFCOPY : false\n  UPDATEIFCOPY : false"
    )
    assert str(f) == repr(f) == text
    assert not hasattr(bt, "ArrayFlags")
    with pytest.raises(TypeError):
        type(f)()


def test_copy_and_conj():
    c = bt.array([[1 + 2j, -3j], [4, 0]])
    k = c.copy()
    assert k.is_complex and k.tolist() == c.tolist()
    k.fill(0)
    assert c.tolist()[0][0] == 1 + 2j
    t = bt.array([[1, 2, 3], [4, 5, 6]]).T
    assert strides(t.copy()) == (8, 24)
    r = bt.array([1.0, -2.0])
    assert not r.conj().is_complex and r.conj().tolist() == [1.0, -2.0]
    z = c.conj()
    assert z.tolist() == [[1 - 2j, 3j], [4, 0]]
    assert math.copysign(1, z.imag.tolist()[1][0]) == -1.0  # 0.0 becomes -0.0
    assert z.conj().tolist() == c.tolist()
    assert c.conjugate().tolist() == z.tolist()
    zero = bt.array([1 + 0j]).conj()
    assert zero.is_complex
    ct = c.T.conj()
    assert ct.tolist() == np.conj(np.array(c.tolist()).T).tolist()
    nan = bt.array([complex(1, math.nan)]).conj().imag.tolist()[0]
    assert math.isnan(nan) and math.copysign(1, nan) == -1.0


def test_len():
    assert len(bt.array([1, 2, 3])) == 3
    assert len(bt.zeros((2, 3))) == 2
    assert len(bt.zeros((0, 3))) == 0
    with pytest.raises(TypeError, match="^len\\(\\) of unsized object$"):
        len(bt.array(1))


def test_iteration():
    items = list(bt.array([1.0, 2.0, 3.0]))
    assert [(i.shape, i.dtype, i.tolist()) for i in items] == [((), "float64", v) for v in (1.0, 2.0, 3.0)]
    zero_d = list(bt.array(4.0))
    assert len(zero_d) == 1 and zero_d[0].shape == () and zero_d[0].tolist() == 4.0
    assert [r.tolist() for r in bt.array([[1, 2, 3], [4, 5, 6]])] == [[1, 2, 3], [4, 5, 6]]
    assert [r.shape for r in bt.zeros((2, 3, 4))] == [(3, 4), (3, 4)]
    assert list(bt.zeros(0)) == [] and list(bt.zeros((0, 3))) == []
    assert [r.shape for r in bt.zeros((3, 0))] == [(0,)] * 3
    cols = [c.tolist() for c in bt.array([[1, 2, 3], [4, 5, 6]]).T]
    assert cols == [[1, 4], [2, 5], [3, 6]]
    cx = list(bt.array([1j, 2]))
    assert all(i.is_complex for i in cx) and cx[1].tolist() == 2 + 0j
    assert [r.tolist() for r in bt.array([[1j, 2], [3, 4]])] == [[1j, 2], [3, 4]]


def bits(v):
    """The bytes of every float of a value of tolist() (complex: both parts), so -0.0 and NaNs count."""
    if isinstance(v, list):
        return b"".join(bits(x) for x in v)
    if isinstance(v, complex):
        return struct.pack("<dd", v.real, v.imag)
    return struct.pack("<d", v)


NAN, INF = math.nan, math.inf


@pytest.mark.parametrize("data", [
    [1.5, -0.0, NAN, INF, -2.25e-310],
    [1 + 2j, complex(-0.0, NAN), complex(INF, -0.0)],
    [[1.0, -0.0], [NAN, 3.0]],
    [[1j, 2], [complex(-0.0, 1), 4]],
], ids=["real", "complex", "real rows", "complex rows"])
def test_items_are_arrays_of_their_own(data):
    expected = np.array(data)
    for _ in range(2):  # the second round's items reuse the objects of the first one's
        a = bt.array(data)
        items = list(a)
        del a  # items own their data
        assert len(items) == len(expected)
        for item, e in zip(items, expected):
            fresh = bt.array(e.tolist())
            assert (item.shape, item.dtype, item.is_complex) == (e.shape, fresh.dtype, fresh.is_complex)
            assert bits(item.tolist()) == bits(e.tolist())
            assert memoryview(item).tobytes() == np.ascontiguousarray(e.real).tobytes()
            assert (repr(item), str(item), str(item.flags)) == (repr(fresh), str(fresh), str(fresh.flags))
        parent = bt.array(data)
        kept = list(parent)
        kept[0].fill(9.0)  # an item is a copy: neither the array nor the other items change
        assert bits(parent.tolist()) == bits(expected.tolist())
        assert bits(kept[1].tolist()) == bits(expected[1].tolist())
        del items, parent, kept


def test_items_never_share_an_object_with_a_live_array():
    items = list(bt.array([1.0, 2.0]))
    view = memoryview(items[0])
    complex_items = list(bt.array([1 + 1j]))
    del items, complex_items
    # Dead 0-d arrays of any origin are kept for later items; the exported one is alive.
    zero_d = [bt.array(7.0), bt.array([[3.0]]).reshape(()), bt.zeros(()), bt.array(2j), bt.array(4.0).conj()]
    del zero_d
    later = list(bt.array([5.0] * 200)) + list(bt.array([-1j] * 200))
    assert view.tolist() == 1.0 and view.readonly
    assert all(x.tolist() == 5.0 and not x.is_complex for x in later[:200])
    assert all(x.tolist() == -1j and x.is_complex for x in later[200:])
    assert len({id(x) for x in later}) == 400
    view.release()


def test_iterating_does_not_grow_memory():
    code = textwrap.dedent("""
        import sys
        import brontel as bt

        def resident():
            with open("/proc/self/statm") as f:
                return int(f.read().split()[1]) * 4096

        real = bt.array([float(i) for i in range(100_000)])
        cplx = bt.array([complex(i, -i) for i in range(100_000)])
        rows = bt.zeros((20_000, 3))

        def rounds(n):
            for _ in range(n):
                for x in real:
                    pass
                list(cplx)
                list(rows)
                list(real)

        rounds(2)
        before, blocks = resident(), sys.getallocatedblocks()
        rounds(10)
        print(resident() - before < 8 << 20, sys.getallocatedblocks() - blocks < 1000)
    """)
    env = dict(os.environ)
    if "libasan" in env.get("LD_PRELOAD", ""):  # freed memory would wait in the sanitizer's quarantine
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
    r = run_python(code, env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["True", "True"]


@pytest.mark.skipif("libasan" not in os.environ.get("LD_PRELOAD", ""), reason="needs the AddressSanitizer build")
@pytest.mark.parametrize("data", ["[1.0, 2.0]", "[1j, 2.0]"])
def test_reading_a_dead_item_is_reported_by_the_sanitizer(data):
    """The object of a dead item is kept for later items, its element poisoned: reading it is a use
    after free that the sanitizer reports."""
    r = run_python(textwrap.dedent(f"""
        import ctypes
        import numpy as np
        import brontel as bt
        items = list(bt.array({data}))
        addr = np.asarray(items[0]).__array_interface__["data"][0]
        print(ctypes.string_at(addr, 8) == bytes(np.float64(items[0].real.tolist())), flush=True)
        del items
        ctypes.string_at(addr, 8)
        print("read")
    """))
    assert r.stdout.split() == ["True"] and "use-after-poison" in r.stderr, (r.stdout, r.stderr[-3000:])


def test_iterator_protocol():
    a = bt.array([1.0, 2.0])
    it = iter(a)
    assert type(it) is bt.ndarray_iter and iter(it) is it
    a.fill(7)
    assert next(it).tolist() == 1.0  # items were copied when the iterator was made
    first_again = None
    assert next(it).tolist() == 2.0
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert first_again is None
    with pytest.raises(TypeError):
        bt.ndarray_iter()


def test_iterating_a_huge_empty_axis_fails_cleanly():
    with pytest.raises(MemoryError):
        iter(bt.zeros((2**60, 0)))


def test_reused_items_start_with_no_exports():
    # Items of a 1-D iteration reuse the objects of dead 0-d arrays: one exported and released
    # before it died must not pass a stale export count on (resize would raise BufferError).
    for round_ in range(3):
        items = list(bt.array([1.0, 2.0, 3.0]))
        views = [memoryview(x) for x in items] + [np.asarray(x) for x in items]
        for v in views[:3]:
            v.release()
        del views, items
        again = list(bt.array([4.0, 5.0, 6.0]))
        for x in again:
            x.resize([2])
        assert [x.tolist() for x in again] == [[4.0, 4.0], [5.0, 5.0], [6.0, 6.0]]
    # An item exported now refuses a resize, and takes one once the export ends.
    item = next(iter(bt.array([8.0])))
    view = memoryview(item)
    with pytest.raises(BufferError):
        item.resize([3])
    view.release()
    item.resize([3])
    assert item.tolist() == [8.0, 8.0, 8.0]


@pytest.mark.parametrize("data", [[3.0, -1.0, 2.0, 2.0, 0.5], [4.0], [2.0, NAN, 1.0], [-0.0, 0.0]])
def test_builtin_functions_over_a_1d_array(data):
    # The items are 0-d arrays (NumPy: scalars): they compare, order and add as NumPy's do.
    a, x = bt.array(data), np.array(data)
    assert bits(max(a).tolist()) == bits(max(x).item()) and bits(min(a).tolist()) == bits(min(x).item())
    assert bits([v.tolist() for v in sorted(a)]) == bits([v.item() for v in sorted(x)])
    assert bits([v.tolist() for v in sorted(a, reverse=True)]) == bits([v.item() for v in sorted(x, reverse=True)])
    assert bits(sum(a).tolist()) == bits(sum(x).item())
    assert [v in a for v in a] == [v in x for v in x]
    assert [bool(v) for v in a] == [bool(v) for v in x]


def test_contains():
    m = bt.array([[1.0, 5.0], [3.0, 2.0]])
    assert 99.0 not in m and 5.0 in m and 5 in m and True in m and False not in m
    assert 2.0 + 1e-13 not in m  # exact, where `==` allows 1e-12
    assert bt.array([3.0, 2.0]) in m and bt.array([2.0, 3.0]) not in m and bt.array([[9.0], [2.0]]) in m
    w = bt.array([0.3, NAN, -0.0, INF])
    assert 0.1 + 0.2 not in w and NAN not in w and 0.0 in w and INF in w and bt.array(-0.0) in w
    assert 0.3 not in bt.zeros((0,)) and 0.0 in bt.array(0.0)
    c = bt.array([1 + 1j, 2.0])
    assert 1 + 1j in c and 1.0 not in c and 2.0 in c and 2 + 0j in c and np.complex64(1 + 1j) in c
    assert 1j not in bt.array([0.0, 1.0]) and 0j in bt.array([0.0])
    assert bt.array([[1 + 1j], [7.0]]) in c and bt.array(2.0 + 0j) in c
    for data in ([[1.0, 5.0], [3.0, 2.0]], [1.0, -0.0, INF], [[1 + 1j, 2.0]]):
        a, x = bt.array(data), np.array(data)
        for v in (1.0, 5, 0.0, INF, NAN, 1 + 1j, 2, 7.5):
            assert (v in a) == (v in x), (data, v)
    for value, exc, text in [
        (None, TypeError, "Unsupported operand type"),
        ("5", TypeError, "Unsupported operand type"),
        ([5.0], TypeError, "Unsupported operand type"),
        (bt.array([1.0, 2.0, 3.0]), ValueError, "Incompatible shapes for broadcasting: [2, 2] and [3]"),
    ]:
        with pytest.raises(exc) as e:
            value in m
        assert str(e.value) == text


def test_copy_module():
    import copy

    for a in (bt.array([[1.0, -0.0], [NAN, 3.0]]), bt.array([1j, 2.0]), bt.array(5.0), bt.array([[1.0, 2.0]]).T):
        for c in (copy.copy(a), copy.deepcopy(a), copy.deepcopy([a, a])[0]):
            assert type(c) is bt.ndarray and c is not a
            assert bits(c.tolist()) == bits(a.tolist()) and (c.shape, c.dtype) == (a.shape, a.dtype)
        c.fill(7.0)
        assert bits(a.tolist()) != bits(c.tolist())
    pair = copy.deepcopy([a, a])
    assert pair[0] is pair[1]  # the memo keeps one copy of one array
