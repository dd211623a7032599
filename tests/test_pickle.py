"""Arrays pickle with their exact bits, complex parts, shape and layout, by every protocol; from
protocol 5 their storage can travel out of band. The rebuild refuses whatever a hostile pickle
could hand it with an exception."""
import copy
import multiprocessing
import pickle

import numpy as np
import pytest

import brontel as bt

SPECIAL = [0.0, -0.0, np.inf, -np.inf, np.nan, 5e-324, -1.5, 1e308]


def bits(a):
    """Shape, the bits of each part in logical order, and the real part's layout as NumPy sees it."""
    re = np.asarray(a)
    im = np.asarray(a.imag) if a.is_complex else None
    return (a.shape, a.dtype, re.strides, np.ascontiguousarray(re).view(np.uint64).tolist(),
            None if im is None else np.ascontiguousarray(im).view(np.uint64).tolist())


def nan_payload():
    return np.array([1.0, 2.0], dtype=np.float64).view(np.uint64) | np.uint64(0x7FF0000000000001)


CASES = {
    "1-D special": lambda: bt.array(SPECIAL),
    "NaN payloads": lambda: bt.array(nan_payload().view(np.float64)),
    "2-D": lambda: bt.array(np.arange(12.0).reshape(3, 4)),
    "transposed": lambda: bt.array(np.arange(12.0).reshape(3, 4)).T,
    "3-D axes moved": lambda: bt.moveaxis(bt.array(np.arange(24.0).reshape(2, 3, 4)), [0], [2]),
    "0-d": lambda: bt.array(2.5),
    "empty": lambda: bt.zeros([0]),
    "empty 2-D transposed": lambda: bt.zeros([0, 3]).T,
    "complex": lambda: bt.array([1 + 2j, -0.0 - 0.0j, complex(np.nan, -np.inf)]),
    "complex transposed": lambda: bt.array(np.arange(6.0).reshape(2, 3) * (1 - 2j)).T,
    "complex 0-d": lambda: bt.array(3 - 4j),
    "complex empty": lambda: bt.array(np.zeros((2, 0), complex)),
}


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("case", CASES)
def test_round_trip_keeps_bits_and_layout(case, protocol):
    a = CASES[case]()
    b = pickle.loads(pickle.dumps(a, protocol=protocol))
    assert type(b) is bt.ndarray
    assert bits(b) == bits(a)
    c = pickle.loads(pickle.dumps([a, a], protocol=protocol))
    assert c[0] is c[1]


def test_round_trip_matches_numpy():
    x = np.random.default_rng(5).standard_normal((40, 30))
    for a, expected in ((bt.array(x), x), (bt.array(x).T, x.T)):
        got = pickle.loads(pickle.dumps(a))
        assert np.array_equal(np.asarray(got), expected)
        assert np.asarray(got).flags.f_contiguous == expected.flags.f_contiguous


@pytest.mark.parametrize("case, buffers", [("2-D", 1), ("transposed", 0), ("complex", 2),
                                           ("complex transposed", 0), ("3-D axes moved", 0), ("0-d", 1),
                                           ("complex 0-d", 2)])
def test_protocol_5_passes_storage_out_of_band(case, buffers):
    """Each part stored row-major goes to buffer_callback as one C-ordered run (the others are
    copied into the pickle); the buffers, as they are, as bytes or joined by a consumer that
    reads them as runs of bytes, rebuild the array."""
    a = CASES[case]()
    out = []
    data = pickle.dumps(a, protocol=5, buffer_callback=out.append)
    assert len(out) == buffers
    assert all(isinstance(b, pickle.PickleBuffer) for b in out)
    assert bits(pickle.loads(data, buffers=out)) == bits(a)
    assert bits(pickle.loads(data, buffers=[bytes(b.raw()) for b in out])) == bits(a)
    assert [len(b"".join([memoryview(b)])) for b in out] == [a.size * 8] * buffers
    if buffers:
        with pytest.raises(pickle.UnpicklingError):
            pickle.loads(data)


def test_out_of_band_buffer_keeps_the_array_alive():
    out = []
    data = pickle.dumps(bt.array([1.0, 2.0, 3.0]), protocol=5, buffer_callback=out.append)
    assert pickle.loads(data, buffers=out).tolist() == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
def test_copies_are_new_arrays_with_the_same_bits(copier):
    for case in ("transposed", "complex", "0-d"):
        a = CASES[case]()
        b = copier(a)
        assert b is not a and bits(b) == bits(a)


def _sqrt_in_child(a):
    return bt.sqrt(a)


def test_arrays_cross_a_process_boundary():
    a = bt.array([[4.0, 9.0], [16.0, 25.0]]).T
    with multiprocessing.get_context("fork").Pool(1) as pool:
        got = pool.apply(_sqrt_in_child, (a,))
    assert got.tolist() == [[2.0, 4.0], [3.0, 5.0]]


def test_reduce_names_the_module_level_rebuild():
    fn, args = bt.array([1.0]).__reduce__()
    assert fn is bt._unpickle_ndarray
    assert args[0] == (1,) and args[1] == (1,) and args[3] is None and args[4] is None


R8 = bytes(8)
BAD = [
    # (shape, strides, data, imag_strides, imag), exception
    (((2,), (1,), bytes(8)), ValueError),                       # data too short
    (((2,), (1,), bytes(24)), ValueError),                      # data too long
    (((1,), (1,), bytes(7)), ValueError),
    (((2, 2), (1,), bytes(32)), ValueError),                    # strides of another rank
    (((2, 2), (3, 1), bytes(32)), ValueError),                  # gaps
    (((2, 2), (1, 1), bytes(32)), ValueError),                  # overlapping axes
    (((2, 2), (-(2 ** 63), 1), bytes(32)), ValueError),
    (((2, 2), (2 ** 62, 1), bytes(32)), ValueError),
    (((2 ** 62, 4), (4, 1), R8), ValueError),                   # product beyond int64
    (((2 ** 61,), (1,), R8), ValueError),                       # bytes beyond int64
    (((0, 2 ** 40, 2 ** 40), (1, 1, 1), b""), ValueError),      # empty, strides beyond int64
    (((2 ** 64,), (1,), R8), (ValueError, OverflowError)),
    (((-1,), (1,), R8), (ValueError, OverflowError)),
    (((1,), (1,), 5), TypeError),                               # no buffer
    (((1,), (1,), "abcdefgh"), TypeError),
    (((2,), (1,), np.zeros(4)[::2]), (BufferError, ValueError)),             # not one run
    (((1,), (1,), R8, (1,), None), ValueError),                 # imaginary strides without data
    (((1,), (1,), R8, None, R8), ValueError),
    (((1,), (1,), R8, (1,), bytes(16)), ValueError),
    (((1,), None, R8), TypeError),
    (("x", (1,), R8), TypeError),
]


@pytest.mark.parametrize("args, error", BAD)
def test_rebuild_refuses_hostile_arguments(args, error):
    with pytest.raises(error):
        bt._unpickle_ndarray(*args)


def test_rebuild_reads_any_contiguous_buffer():
    x = np.arange(6.0).reshape(2, 3)
    a = bt._unpickle_ndarray((3, 2), (1, 3), x)  # a Fortran-ordered (3, 2) from six values
    assert np.asarray(a).tolist() == x.T.tolist() and np.asarray(a).flags.f_contiguous
    # a stride on a length-1 axis is free, but an absurd one is not kept
    b = bt._unpickle_ndarray((1, 3), (2 ** 62, 1), bytearray(24))
    assert b.tolist() == [[0.0, 0.0, 0.0]]


class Forged:
    """Stands for a pickle written by anyone: it names the rebuild with arguments of its choice."""

    def __init__(self, *args):
        self.args = args

    def __reduce__(self):
        return bt._unpickle_ndarray, self.args


@pytest.mark.parametrize("args, error", BAD[:4])
def test_forged_pickle_raises(args, error):
    data = pickle.dumps(Forged(*args))
    with pytest.raises(error):
        pickle.loads(data)


@pytest.mark.parametrize("threads", [1, 4])
def test_large_rebuild_keeps_every_element(threads):
    # large enough that the rebuild's copy is spread over the pool; the buffer starts at an odd
    # address, so no piece may assume aligned doubles
    x = np.random.default_rng(7).standard_normal(300_001)
    before = bt.get_num_threads()
    bt.set_num_threads(threads)
    try:
        raw = bytearray(1) + bytearray(x.tobytes())
        a = bt._unpickle_ndarray((300_001,), (1,), memoryview(raw)[1:])
        assert np.array_equal(np.asarray(a).view(np.uint64), x.view(np.uint64))
        z = bt.array(x[:300_000].reshape(600, 500) * (1 - 2j)).T
        assert bits(pickle.loads(pickle.dumps(z))) == bits(z)
    finally:
        bt.set_num_threads(before)
