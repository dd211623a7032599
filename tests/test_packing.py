"""packbits, unpackbits and binary_repr: bit orders, the logical reading order, count, the argument
conversions and their notes, binary text of every width up to 65535 and the two refusals."""
import math
import textwrap

import numpy as np
import pytest

import brontel as bt
from binary_helpers import array, bits
from conftest import run_python

INF, NAN = math.inf, math.nan


@pytest.mark.parametrize("data, big, little", [
    ([1.0, 0.0, 1.0], [160.0], [5.0]),
    ([1.0] * 9, [255.0, 128.0], [255.0, 1.0]),
    ([NAN, -0.0, 0.5, -INF], [176.0], [13.0]),
    ([0.0] * 8 + [5e-324], [0.0, 128.0], [0.0, 1.0]),
    (1.0, [128.0], [1.0]),
    ([], [], []),
])
def test_packbits_values(data, big, little):
    a = array(data)
    for order, want in (("big", big), ("little", little)):
        r = bt.packbits(a, order)
        assert r.shape == (len(want),) and r.dtype == "float64"
        assert bits(r.tolist()) == bits(want)
    assert bt.packbits(a).tolist() == big
    assert bt.packbits(a=a, bitorder="little").tolist() == little


def test_logical_order_and_shapes():
    m = array([[1.0, 0.0], [1.0, 0.0]])
    assert bt.packbits(m.T).tolist() == [192.0]  # reads 1, 1, 0, 0
    cube = array((np.arange(60) % 7 % 2).reshape(3, 4, 5).astype(float))
    view = bt.transpose_axes(cube, [2, 0, 1])
    flat = np.asarray(view.tolist(), dtype=float).ravel()
    assert bt.packbits(view).tolist() == bt.packbits(array(flat)).tolist()
    assert bt.unpackbits(cube.T).tolist() == bt.unpackbits(array(np.asarray(cube.T.tolist()).ravel())).tolist()
    for shape in ((0,), (3, 0), (0, 4, 2)):
        assert bt.packbits(bt.zeros(shape)).shape == (0,)
        assert bt.unpackbits(bt.zeros(shape)).shape == (0,)
    assert bt.unpackbits(array(3.0)).tolist() == [0.0] * 6 + [1.0, 1.0]


def test_complex_arguments_give_their_real_parts():
    z = bt.array([0.0 + 1j, 2.0 + 0j, -0.0 - 5j, 255.0 + 3j])
    assert bt.packbits(z).tolist() == bt.packbits(array([0.0, 2.0, -0.0, 255.0])).tolist() == [80.0]
    assert bt.unpackbits(z).tolist() == bt.unpackbits(array([0.0, 2.0, 0.0, 255.0])).tolist()
    assert not bt.packbits(z).is_complex and not bt.unpackbits(z).is_complex


@pytest.mark.parametrize("value, byte", [
    (3.0, 3), (256.0, 255), (INF, 255), (300.7, 255), (255.5, 255), (-1.0, 0), (NAN, 0), (0.9, 0), (-0.0, 0),
    (-INF, 0), (2.9, 2), (1.0, 1), (128.0, 128), (-1e300, 0),
])
def test_unpackbits_bytes(value, byte):
    big = [float(byte >> (7 - j) & 1) for j in range(8)]
    assert bits(bt.unpackbits(array([value])).tolist()) == bits(big)
    assert bits(bt.unpackbits(array([value]), None, "little").tolist()) == bits(big[::-1])


@pytest.mark.parametrize("count, want", [
    (3, [1.0, 0.0, 1.0]), (100, [1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0]), (0, []), (None, [1.0, 0, 1, 0, 0, 0, 0, 0]),
    (8, [1.0, 0, 1, 0, 0, 0, 0, 0]), (2**64 - 1, [1.0, 0, 1, 0, 0, 0, 0, 0]), (np.int64(2), [1.0, 0.0]),
    (True, [1.0]),
])
def test_unpackbits_count(count, want):
    r = bt.unpackbits(array([5.0]), count, "little")
    assert r.shape == (len(want),) and r.tolist() == want
    two = bt.unpackbits(array([5.0, 129.0]), count=11)
    assert two.tolist() == [0.0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0]  # the first element's bits first


@pytest.mark.parametrize("count, error", [
    (-1, OverflowError), (2**64, OverflowError), (2.0, TypeError), ("3", TypeError), ([3], TypeError),
])
def test_unpackbits_count_refused(count, error):
    with pytest.raises(error) as ei:
        bt.unpackbits(array([5.0]), count)
    assert ei.value.__notes__ == ["while processing 'count'"]


@pytest.mark.parametrize("order, msb_first", [
    ("big", True), ("little", False), ("", False), ("BIG", False), (" big", False), ("big ", False),
    ("bi", False), ("bigg", False), ("b\x00ig", False), ("Big", False), ("大", False),
])
def test_bitorder_texts(order, msb_first):
    a = array([1.0, 0.0, 0.0])
    assert bt.packbits(a, order).tolist() == ([128.0] if msb_first else [1.0])
    assert bt.unpackbits(array([1.0]), None, order).tolist()[0] == (0.0 if msb_first else 1.0)


@pytest.mark.parametrize("call", [lambda a, o: bt.packbits(a, o), lambda a, o: bt.unpackbits(a, None, o),
                                  lambda a, o: bt.unpackbits(a, bitorder=o)], ids=["packbits", "unpackbits", "kw"])
@pytest.mark.parametrize("order, text", [(None, "'None' is not an instance of 'str'"),
                                         (b"big", "'bytes' object is not an instance of 'str'"),
                                         (1, "'int' object is not an instance of 'str'")])
def test_bitorder_refused(call, order, text):
    with pytest.raises(TypeError) as ei:
        call(array([1.0]), order)
    assert str(ei.value) == text
    assert ei.value.__notes__ == ["while processing 'bitorder'"]


def test_argument_errors_and_borrows():
    a = array([1.0])
    for call, error, note in [
        (lambda: bt.packbits([1.0]), TypeError, "a"),
        (lambda: bt.unpackbits(None), TypeError, "a"),
        (lambda: bt.unpackbits([1.0], -1, None), TypeError, "a"),  # a first, then count, then bitorder
        (lambda: bt.unpackbits(a, -1, None), OverflowError, "count"),
        (lambda: bt.unpackbits(a, "x", None), TypeError, "count"),
    ]:
        with pytest.raises(error) as ei:
            call()
        assert ei.value.__notes__ == [f"while processing '{note}'"]
    for call, message in [
        (lambda: bt.packbits(), "packbits() missing 1 required positional argument: 'a'"),
        (lambda: bt.packbits(a, "big", 1), "packbits() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda: bt.unpackbits(a, order="big"), "unpackbits() got an unexpected keyword argument 'order'"),
        (lambda: bt.unpackbits(a, 3, count=2), "unpackbits() got multiple values for argument 'count'"),
    ]:
        with pytest.raises(TypeError) as ei:
            call()
        assert str(ei.value) == message


@pytest.mark.parametrize("order", ["big", "little"])
@pytest.mark.parametrize("n", [1, 7, 8, 9, 64, 1000, 4099])
def test_against_numpy(order, n):
    rng = np.random.default_rng(n)
    truth = rng.random(n) < 0.5
    x = np.where(truth, rng.choice([1.0, -2.5, NAN, INF, 5e-324], n), rng.choice([0.0, -0.0], n))
    assert bt.packbits(array(x), order).tolist() == np.packbits(truth, bitorder=order).astype(float).tolist()
    values = rng.integers(0, 256, n)
    want = np.unpackbits(values.astype(np.uint8), bitorder=order).astype(float)
    assert bt.unpackbits(array(values.astype(float)), None, order).tolist() == want.tolist()
    for count in (0, 5, 8 * n - 3, 8 * n):
        got = bt.unpackbits(array(values.astype(float)), count, order).tolist()
        assert got == np.unpackbits(values.astype(np.uint8), count=count, bitorder=order).astype(float).tolist()
    m = values.reshape(1, n).astype(float)
    assert bt.packbits(array(m % 2), order).tolist() == np.packbits(m % 2 != 0, bitorder=order).astype(float).tolist()


def test_large_unpacked_result():
    """A result of 8 MiB or more is written past the caches: the same bits."""
    values = np.random.default_rng(3).integers(0, 256, 1 << 17)
    got = bt.unpackbits(array(values.astype(float)), None, "little")
    want = np.unpackbits(values.astype(np.uint8), bitorder="little").astype(float)
    assert np.asarray(memoryview(got)).tobytes() == want.tobytes()


def test_unallocatable_unpacked_result_is_memory_error():
    """8m results that the address space cannot hold raise MemoryError before any is written."""
    code = textwrap.dedent("""
        import resource
        import brontel as bt
        a = bt.full((1 << 22,), 255.0)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        pages = int(open('/proc/self/statm').read().split()[0])
        resource.setrlimit(resource.RLIMIT_AS, (pages * resource.getpagesize() + (64 << 20), hard))
        try:
            bt.unpackbits(a)
            print("no error")
        except MemoryError:
            print("MemoryError", bt.unpackbits(a, 16).tolist() == [1.0] * 16)
    """)
    r = run_python(code)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "MemoryError True"


def test_docstrings():
    assert bt.packbits.__doc__ == "将布尔/整数数组按比特打包为 uint8"
    assert bt.unpackbits.__doc__ == "将 uint8 数组展开为比特"
    assert bt.packbits.__text_signature__ == '(a, bitorder="big")'
    assert bt.unpackbits.__text_signature__ == '(a, count=None, bitorder="big")'
    assert bt.binary_repr.__text_signature__ == "(num, width)" and bt.binary_repr.__doc__ in (None, "")


# binary_repr

@pytest.mark.parametrize("num, width, text", [
    (5, None, "101"), (5, 8, "00000101"), (5, 3, "101"), (7, 3, "111"),
    (0, None, "0"), (0, 4, "0000"), (0, 0, "0"), (1, None, "1"),
    (-5, 8, "11111011"), (-5, 4, "1011"), (-5, None, "-101"), (-4, 3, "100"),
    (-1, None, "-1"), (-8, None, "-1000"), (-1, 1, "1"), (-2, 2, "10"),
    (-1, 64, "1" * 64), (-1, 70, "1" * 70), (-2, 65, "1" * 64 + "0"), (-2, 64, "1" * 63 + "0"),
    (-(2**63), None, "-1" + "0" * 63), (2**63 - 1, None, "1" * 63), (2**63 - 1, 63, "1" * 63),
    (-(2**63), 64, "1" + "0" * 63), (-(2**63), 66, "111" + "0" * 63), (-(2**62), 63, "1" + "0" * 62),
    (2**63 - 1, 70, "0000000" + "1" * 63), (6, 65535, "0" * 65532 + "110"),
    (True, None, "1"), (np.int64(-3), None, "-11"),
])
def test_binary_repr(num, width, text):
    assert bt.binary_repr(num, width) == text
    assert bt.binary_repr(width=width, num=num) == text


def test_binary_repr_longest_width():
    assert bt.binary_repr(1, 65535) == "0" * 65534 + "1"
    assert bt.binary_repr(-1, 65535) == "1" * 65535
    assert bt.binary_repr(-2, 65535) == "1" * 65534 + "0"


def test_binary_repr_against_numpy():
    rng = np.random.default_rng(8)
    nums = [int(v) for v in rng.integers(-(2**62), 2**62, 300) >> rng.integers(0, 62, 300)]
    for num in nums + [0, 1, -1, 2**63 - 1, -(2**63)]:
        assert bt.binary_repr(num, None) == np.binary_repr(num)  # a negative one with its sign
        if num >= 0:
            assert bt.binary_repr(num, 70) == np.binary_repr(num, 70)
        for width in (abs(num).bit_length() + 1, 64, 80):
            assert bt.binary_repr(num, width) == np.binary_repr(num, width), (num, width)
        # The narrowest width NumPy takes, and one less, which both refuse.
        need = num.bit_length() if num >= 0 else (-num - 1).bit_length() + 1
        assert bt.binary_repr(num, need) == np.binary_repr(num, need), num
        if need > 0:
            with pytest.raises(ValueError) as ei:
                np.binary_repr(num, need - 1)
            with pytest.raises(ValueError, match=f"^binary_repr: {ei.value}$".replace("I", "i", 1)):
                bt.binary_repr(num, need - 1)


@pytest.mark.parametrize("num, width, error, text, note", [
    (-5, 2, ValueError, "binary_repr: insufficient bit width=2 provided for binwidth=4", None),
    (-5, 3, ValueError, "binary_repr: insufficient bit width=3 provided for binwidth=4", None),
    (-2, 0, ValueError, "binary_repr: insufficient bit width=0 provided for binwidth=2", None),
    (-1, 0, ValueError, "binary_repr: insufficient bit width=0 provided for binwidth=1", None),
    (-(2**62) - 1, 62, ValueError, "binary_repr: insufficient bit width=62 provided for binwidth=64", None),
    (-(2**63), 63, ValueError, "binary_repr: insufficient bit width=63 provided for binwidth=64", None),
    (7, 2, ValueError, "binary_repr: insufficient bit width=2 provided for binwidth=3", None),
    (5, 0, ValueError, "binary_repr: insufficient bit width=0 provided for binwidth=3", None),
    (1, 65536, ValueError, "binary_repr: width must be at most 65535", None),
    (-5, 10**15, ValueError, "binary_repr: width must be at most 65535", None),  # before the bit-width test
    (5, 2**64 - 1, ValueError, "binary_repr: width must be at most 65535", None),
    (2**63, None, OverflowError, None, "num"),
    (2**63, 10**15, OverflowError, None, "num"),  # num first; width not examined
    (-(2**63) - 1, -1, OverflowError, None, "num"),
    (5, -1, OverflowError, None, "width"),
    (5, 2**64, OverflowError, None, "width"),
    (5.0, 3, TypeError, None, "num"),
    ("5", 3, TypeError, None, "num"),
    (None, 3, TypeError, None, "num"),
    (5, 3.0, TypeError, None, "width"),
    (5, "3", TypeError, None, "width"),
])
def test_binary_repr_refused(num, width, error, text, note):
    with pytest.raises(error) as ei:
        bt.binary_repr(num, width)
    if text is not None:
        assert str(ei.value) == text
    assert getattr(ei.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)


def test_binary_repr_arguments():
    for call, message in [
        (lambda: bt.binary_repr(5), "binary_repr() missing 1 required positional argument: 'width'"),
        (lambda: bt.binary_repr(), "binary_repr() missing 2 required positional arguments: 'num' and 'width'"),
        (lambda: bt.binary_repr(5, 3, 1), "binary_repr() takes 2 positional arguments but 3 were given"),
        (lambda: bt.binary_repr(5, width=3, w=1), "binary_repr() got an unexpected keyword argument 'w'"),
    ]:
        with pytest.raises(TypeError) as ei:
            call()
        assert str(ei.value) == message
