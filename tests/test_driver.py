"""The broadcasting element-wise driver: its cases, errors, result layout and the two roads."""
import math
import operator
import threading

import numpy as np
import pytest

import brontel as bt
from conftest import DEFAULT_THRESHOLDS, ROOT, core_file, pool_sources, run_native_check
from float_helpers import exact_bits as raw, snapshot, strides_of

OPS = [operator.add, operator.sub, operator.mul, operator.truediv]


def array(x):
    return bt.array(np.asarray(x, dtype=float).tolist())


def numpy_bits_equal(ours, expected):
    expected = np.asarray(expected, dtype=float)
    assert ours.shape == expected.shape
    assert raw(ours.tolist()) == raw(expected.tolist())


SPECIAL = [0.0, -0.0, 1.0, -1.0, math.inf, -math.inf, math.nan, 1e308, 5e-324, 2.5]
RNG = np.random.default_rng(7)

# (name, left operand, right operand); numbers stand for Python numbers on that side.
CASES = [
    ("same shape", RNG.standard_normal((4, 5)), RNG.standard_normal((4, 5))),
    ("0-d left", np.array(2.5), RNG.standard_normal((3, 4))),
    ("0-d right", RNG.standard_normal((3, 4)), np.array(-0.75)),
    ("two 0-d", np.array(3.0), np.array(-2.0)),
    ("broadcast", RNG.standard_normal((3, 1, 4)), RNG.standard_normal((5, 1))),
    ("shape (1,)", RNG.standard_normal((1,)), RNG.standard_normal((6,))),
    ("outer", RNG.standard_normal((7, 1)), RNG.standard_normal((1, 9))),
    ("number right", RNG.standard_normal((3, 5)), 1.75),
    ("number left", -4.5, RNG.standard_normal((3, 5))),
    ("special", np.array([SPECIAL] * len(SPECIAL)), np.array([SPECIAL] * len(SPECIAL)).T.copy()),
    ("special number", np.array(SPECIAL), 0.0),
    ("number special", -0.0, np.array(SPECIAL)),
]


def operand(x):
    return x if isinstance(x, float) else array(x)


@pytest.mark.parametrize("op", OPS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("name, x, y", CASES, ids=[c[0] for c in CASES])
def test_serial_and_pooled_roads_agree(cheap, op, name, x, y):
    a, b = operand(x), operand(y)
    serial = op(a, b)
    cheap(1)
    pooled = op(a, b)
    assert snapshot(pooled) == snapshot(serial)
    with np.errstate(all="ignore"):
        numpy_bits_equal(serial, op(x, y))


@pytest.mark.parametrize(
    "sa, sb, expected",
    [
        ((), (), ()),
        ((), (2, 0), (2, 0)),
        ((), (3,), (3,)),
        ((1,), (), (1,)),
        ((1,), (3,), (3,)),
        ((2, 3), (3,), (2, 3)),
        ((2, 1), (1, 3), (2, 3)),
        ((2, 0), (1, 0), (2, 0)),
        ((2, 0), (0,), (2, 0)),
        ((0,), (0,), (0,)),
        ((2, 1, 2, 1, 2), (1, 3, 1, 3, 1), (2, 3, 2, 3, 2)),
    ],
)
def test_result_shapes(cheap, sa, sb, expected):
    x = np.arange(1.0, 1.0 + math.prod(sa)).reshape(sa)
    y = np.arange(2.0, 2.0 + math.prod(sb)).reshape(sb)
    for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
        cheap(threshold)
        r = array(x) - array(y)
        assert r.shape == expected
        numpy_bits_equal(r, x - y)


@pytest.mark.parametrize(
    "sa, sb, message",
    [
        ((2, 3), (4,), "Incompatible shapes for broadcasting: [2, 3] and [4]"),
        ((3,), (0,), "Incompatible shapes for broadcasting: [3] and [0]"),
        ((4,), (2, 3), "Incompatible shapes for broadcasting: [4] and [2, 3]"),
    ],
)
def test_shape_errors(sa, sb, message):
    a, b = bt.zeros(sa), bt.zeros(sb)
    for op in OPS:
        with pytest.raises(ValueError) as ei:
            op(a, b)
        assert str(ei.value) == message


def test_threshold_boundary(cheap):
    x = np.arange(1.0, 1001.0)
    a = array(x)
    for threshold in (999, 1000, 1001):
        cheap(threshold)
        numpy_bits_equal(a / 3.0, x / 3.0)
        numpy_bits_equal(a * a, x * x)


def test_output_too_large_is_memory_error():
    col, row = bt.zeros((1 << 24, 1)), bt.zeros((1, 1 << 24))
    with pytest.raises(MemoryError):
        col + row


# Memory order of results, read from the exported buffer.

def needs_export(a):
    if strides_of(a) is None:
        pytest.skip("buffer export not available")


def rm(shape):
    return tuple(int(s) // 8 for s in np.empty(shape).strides)


def cm(shape):
    return tuple(int(s) // 8 for s in np.empty(shape, order="F").strides)


@pytest.mark.parametrize("threshold", [DEFAULT_THRESHOLDS["cheap"], 1])
def test_result_layout(cheap, threshold):
    cheap(threshold)
    m = array(np.arange(12.0).reshape(3, 4))
    needs_export(m)
    t = m.T  # column-major (4, 3)
    assert strides_of(t) == cm((4, 3))
    assert strides_of(t + t) == cm((4, 3))  # two column-major operands
    assert strides_of(t + array(np.ones((4, 3)))) == rm((4, 3))  # mixed: a tie goes to row-major
    assert strides_of(t * 2.0) == cm((4, 3))  # number operand keeps the operand's order
    assert strides_of(2.0 - t) == cm((4, 3))
    assert strides_of(array(5.0) / t) == cm((4, 3))  # 0-d operand
    # stretched copies: (3,1,1) leans column, (1,4,1) has no preference
    assert strides_of(bt.zeros((3, 1, 1)) + bt.zeros((1, 4, 1))) == cm((3, 4, 1))
    assert strides_of(bt.zeros((4, 1, 1)) + bt.zeros((5, 1))) == cm((4, 5, 1))
    assert strides_of(bt.zeros((3, 1)) + bt.zeros((1, 4))) == rm((3, 4))
    assert strides_of(bt.zeros((1000, 1)) + bt.zeros((1000,))) == rm((1000, 1000))
    assert (t + t).tolist() == (np.arange(12.0).reshape(3, 4).T * 2).tolist()


def test_native_layouts_of_strided_operands():
    """Operands with gaps, permuted or reversed axes cannot be made from Python yet; a C++ driver
    check covers their result layouts on both roads."""
    src = ROOT / "src"
    sources = [*(src / "binary" / f for f in ("broadcast.cpp", "route_tiles.cpp", "route_boxes.cpp")), src / "core/walk/layout.cpp",
               *(core_file(f) for f in ("array.cpp", "move.cpp", "alloc.cpp", "error.cpp")), *pool_sources()]
    r = run_native_check("driver_check", sources, ["binary", "core", "threadpool"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout


def test_pool_replaced_while_operators_compute():
    """The operators release the interpreter lock while the pool computes, so another thread can
    replace the pool meanwhile; every computation finishes on the pool it started on."""
    before = bt.get_num_threads()
    x = bt.full((1 << 19,), 3.0)
    stop = threading.Event()

    def replace():
        k = 0
        while not stop.is_set():
            bt.set_num_threads(1 + k % 4)
            k += 1

    t = threading.Thread(target=replace)
    t.start()
    try:
        results = [np.frombuffer(memoryview(op(x, 2.0)), dtype=float) for _ in range(10) for op in OPS]
    finally:
        stop.set()
        t.join()
        bt.set_num_threads(before)
    for k, r in enumerate(results):
        assert (r == OPS[k % len(OPS)](3.0, 2.0)).all()


# Serial passes over long operands alternate their direction from call to call: each of several
# calls in a row gives the same bits, at the lengths around the point where the turning starts.
@pytest.mark.parametrize("n", [32767, 32768, 100003])
def test_repeated_serial_passes_give_the_same_bits(n):
    rng = np.random.default_rng(n)
    x, y = rng.standard_normal(n), rng.standard_normal(n)
    x[::97], y[::89], y[::5] = math.nan, -0.0, x[::5]
    a, b = bt.array(x), bt.array(y)
    cases = [
        (lambda: a - b, lambda: x - y),
        (lambda: 2.0 - a, lambda: 2.0 - x),
        (lambda: a >= b, lambda: (x >= y).astype(float)),
        (lambda: a < 0.25, lambda: (x < 0.25).astype(float)),
        (lambda: bt.maximum(a, b), lambda: np.where(np.isnan(np.where(x > y, x, y)), x, np.where(x > y, x, y))),
    ]
    for ours, theirs in cases:
        expected = theirs().tobytes()
        for _ in range(3):
            assert memoryview(ours()).tobytes() == expected


# Short rows against a repeated row (M - row for an (n, k) matrix M and a row of k values), the
# column against rows, and 3-D stacks: every result, on both roads and at every vector level (make
# levels), has the bits and memory order of the same rule over both operands written out in full
# (the same-shape road, which pairs the same elements), and NumPy's bits where the rules agree. Of
# two NaN operands of a sum or a product, the one whose bits come out is the instruction's choice
# (the compiler may swap the operands of a commutative operation), so there any NaN counts.

def result_bits(a, both_nan=None):
    """The result's elements in row-major order as bytes, and its element strides; elements at
    `both_nan` that are NaN written as one NaN."""
    v = np.asarray(memoryview(a))
    strides = tuple(s // 8 for s in v.strides)
    if both_nan is not None:
        v = v.copy()
        v[both_nan & np.isnan(v)] = math.nan
    return v.tobytes(), strides


def short_row_values(shape, seed):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(shape) * 4.0
    flat = x.reshape(-1)
    flat[::11] = np.round(flat[::11])  # ties and small integers for the integer and bitwise rules
    flat[::13] = SPECIAL[seed % len(SPECIAL)]
    flat[5::17] = -0.0
    flat[7::19] = math.nan
    flat[3 % flat.size] = np.frombuffer(np.uint64(0x7FF0000000000005 + seed).tobytes(), dtype=float)[0]  # signalling
    return x


def layout(x, form):
    """`x` as a brontel operand: row-major, or transposed storage (column-major for 2-D)."""
    if form == "transposed":
        return bt.array(np.ascontiguousarray(x.T)).T
    return bt.array(x)


COMMUTING = (operator.mul, bt.add)
SHORT_ROW_FAMILIES = [
    (operator.sub, np.subtract),
    (operator.mul, np.multiply),
    (operator.truediv, np.divide),
    (bt.add, np.add),
    (bt.maximum, None),
    (bt.minimum, None),
    (operator.lt, None),
    (bt.equal, None),
    (bt.greater_equal, None),
    (bt.copysign, np.copysign),
    (bt.ldexp, None),
    (bt.bitwise_and, None),
    (bt.logical_xor, None),
    (bt.fmax, None),
]

# (full shape, shape of the repeated operand): rows of every width around the tiles' bounds,
# rows written (1, k), a row that changes along an outer axis, columns (one value per row, also
# changing along an outer axis or not), 0-d-like operands; most
# are long enough for pool chunks that end inside a row.
SHORT_ROW_SHAPES = [
    *(((20000 // k, k), (k,)) for k in (2, 3, 4, 5, 7, 8, 16, 17, 31, 63, 64, 65, 100)),
    ((7000, 3), (1, 3)),
    ((5, 3000, 2), (2,)),
    ((5, 3000, 3), (5, 1, 3)),
    ((3, 4, 5), (3, 1, 5)),
    ((7, 2, 3), (7, 1, 3)),
    ((6000, 3), (6000, 1)),
    *(((20000 // k, k), (20000 // k, 1)) for k in (2, 4, 7, 16, 64, 65)),
    ((5, 3000, 3), (5, 3000, 1)),
    ((4, 3000, 3), (3000, 1)),
    ((3, 4, 5), (3, 4, 1)),
    ((3, 6000), (3, 1)),
    ((9000, 2), (1, 1)),
    ((9000, 2), (1,)),
    ((1, 20000), (20000,)),
    ((20000, 1), (1,)),
    ((4, 5, 1000, 3), (3,)),
    ((2, 2, 3, 1000, 2), (1, 2)),
]


@pytest.mark.parametrize("full, rep", SHORT_ROW_SHAPES, ids=lambda s: "x".join(map(str, s)))
@pytest.mark.parametrize("ours, theirs", SHORT_ROW_FAMILIES,
                         ids=[f.__name__ for f, _ in SHORT_ROW_FAMILIES])
def test_repeated_rows_pair_the_same_elements(cheap, ours, theirs, full, rep):
    m, r = short_row_values(full, 1), short_row_values(rep, 2)
    expanded = np.ascontiguousarray(np.broadcast_to(r, full))
    both_nan = (np.isnan(m) & np.isnan(expanded)) if ours in COMMUTING else None
    for form in ("row-major", "transposed"):
        bm = layout(m, form)
        for left, right, x, y, ex in ((bm, bt.array(r), m, r, (m, expanded)), (bt.array(r), bm, r, m, (expanded, m))):
            cheap(DEFAULT_THRESHOLDS["cheap"])
            want = result_bits(ours(layout(ex[0], form), layout(ex[1], form)), both_nan)[0]
            with np.errstate(all="ignore"):
                numpy = None if theirs is None else result_bits(bt.array(theirs(x, y)), both_nan)[0]
            for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
                cheap(threshold)
                got, strides = result_bits(ours(left, right), both_nan)
                assert got == want and strides == rm(full), (form, threshold)
                assert numpy is None or got == numpy


# Operands stored in another order than the result's, read box by box: a transposed matrix
# (column-major) with rows of every short width and 3-D arrays stored in each permuted order
# (slowest axis first), on either side of a row, a column, a vector or a number, serial and
# pooled. Shapes are past a pool chunk and not a multiple of a box; the small one is below a box.
# The bits (NaN payloads, -0.0) and strides are those of the same call on a row-major copy, and a
# number keeps its operand's order as before (its own strides when serial, the rule's when pooled).

def stored(x, order):
    """x stored with its axes in `order`, slowest first."""
    return bt.transpose_axes(bt.array(np.ascontiguousarray(x.transpose(order))), [int(i) for i in np.argsort(order)])


STORED = [
    *(((20011 // k, k), (1, 0), [(k,), (1, k), (20011 // k, 1)]) for k in (1, 2, 3, 4, 5, 6, 7, 8, 9, 16)),
    ((300, 130), (1, 0), [(130,), (300, 1)]),
    *(((7, 45, 83), order, [(83,), (7, 1, 1), (45, 1), (7, 45, 1)])
      for order in ((0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0))),
    ((3, 4, 5), (2, 1, 0), [(5,), (3, 1, 1)]),
    *(((61, 37, k), (0, 2, 1), [(k,), (61, 1, 1), (37, 1), (61, 37, 1), (61, 1, k)]) for k in (3, 8)),
]


@pytest.mark.parametrize("shape, order, others", STORED,
                         ids=["x".join(map(str, s)) + " order " + "".join(map(str, o)) for s, o, _ in STORED])
@pytest.mark.parametrize("op", [operator.sub, operator.truediv, bt.maximum, operator.lt], ids=lambda f: f.__name__)
def test_operands_stored_in_another_order(cheap, op, shape, order, others):
    x = short_row_values(shape, 3)
    bx, copy = stored(x, order), bt.array(x)
    own = pooled = strides_of(bx)
    for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
        cheap(threshold)
        if threshold == 1:
            pooled = strides_of(bx + bx)  # the rule for one operand: for it twice
        for other in [*others, None]:
            by = bt.array(short_row_values(other, 4) if other else -0.0)
            for flip in (False, True):
                args, ref = ((by, bx), (by, copy)) if flip else ((bx, by), (copy, by))
                got, strides = result_bits(op(*args))
                want, want_strides = result_bits(op(*ref))
                if other is None:  # a number: the operand's own order when serial, the rule's pooled
                    want_strides = own if threshold > x.size else pooled
                assert (got, strides) == (want, want_strides), (other, flip, threshold)


# A complex operand whose two parts lie in different orders: the real part in reversed axis order
# (column-major for 2-D) and the imaginary part row-major, as astype and a slice assignment leave
# them, or the other way round (its transpose). Each part must be read in its own order: both parts
# are those of the same call on a row-major copy (any NaN where one is due), serial and pooled,
# against a complex or real operand of the same shape, a row and a column.

def complex_values(shape, seed):
    z = np.empty(shape, dtype=complex)
    z.real, z.imag = short_row_values(shape, seed), short_row_values(shape, seed + 1)
    return z


def parts_in_two_orders(z):
    c = bt.array(np.ascontiguousarray(z.real.T)).T.astype("complex128")
    c.__setitem_slice__(slice(None), bt.array(z))
    return c


def part_bits(a):
    parts = [np.array(a.real), np.array(a.imag)]
    for p in parts:
        p[np.isnan(p)] = math.nan
    return a.shape, [p.tobytes() for p in parts]


@pytest.mark.parametrize("shape, others", [((37, 45), [(37, 45), (45,), (37, 1)]),
                                           ((5, 9, 130), [(5, 9, 130), (130,), (9, 1)])],
                         ids=["2-D", "3-D"])
@pytest.mark.parametrize("op", OPS, ids=lambda f: f.__name__)
def test_complex_parts_stored_in_different_orders(cheap, op, shape, others):
    z = complex_values(shape, 5)
    copy = bt.array(z)
    for bz in (parts_in_two_orders(z), parts_in_two_orders(z.T).T):
        assert strides_of(bz.imag) != strides_of(bz)
        for threshold in (DEFAULT_THRESHOLDS["cheap"], 1):
            cheap(threshold)
            for other in others:
                w = complex_values(other, 7)
                for by in (bt.array(w), bt.array(w.real)):
                    for args, ref in (((bz, by), (copy, by)), ((by, bz), (by, copy))):
                        assert part_bits(op(*args)) == part_bits(op(*ref)), (other, threshold)
