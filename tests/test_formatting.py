"""Text of arrays: the layout, the element formatters, repr/str and the _format_* functions."""
import math
import random
import textwrap
from decimal import Decimal

import numpy as np
import pytest

import brontel as bt
from conftest import ROOT, core_file, run_native_check, run_python

INF = float("inf")
NAN = float("nan")


# ---- texts of single values (0-d arrays are printed without brackets) ------------------------


@pytest.mark.parametrize(
    "x, text",
    [
        (3.0, "3"), (-7.0, "-7"), (-0.0, "0"), (0.5, "0.5"), (0.1 + 0.2, "0.3"), (2.0000000001, "2"),
        (1e-9, "0"), (-1e-9, "-0"), (123456.123456789, "123456.12345679"), (1e16, "10000000000000000"),
        (1e23, "99999999999999991611392"), (0.001953125, "0.00195312"), (NAN, "nan"), (INF, "inf"),
        (-INF, "-inf"), (9007199254740993.0, "9007199254740992"),
    ],
)
def test_value_text(x, text):
    a = bt.array(x)
    assert str(a) == text
    assert bt._format_int_val_str(a) == text
    assert repr(a) == f"kalvani.ndarray({text}) dtype=float64"
    assert bt._format_int_val_repr(a) == f"kalvani.ndarray({text}) dtype=int64"


def test_value_text_digits_are_correctly_rounded():
    rng = random.Random(115)
    for _ in range(2000):
        x = rng.choice([rng.uniform(-1, 1), rng.uniform(-1e6, 1e6), rng.uniform(-1e15, 1e15) + 0.5,
                        rng.uniform(1e16, 1e300)])
        expected = str(int(x)) if x.is_integer() and abs(x) < 1e16 else ("%.8f" % x).rstrip("0").rstrip(".")
        assert str(bt.array(x)) == expected


@pytest.mark.parametrize(
    "x, text",
    [
        (2.0, "2."), (3.0, "3."), (-12.0, "-12."), (0.0, "0."), (-0.0, "-0."), (1e-9, "0."), (-1e-9, "0."),
        (12345678901.0, "12345678901."), (12345678901.5, "1.2345678902e10"), (1e16, "1.0000000000e16"),
        (0.5, "0.5"), (2.25, "2.25"), (-0.123456789, "-0.12345679"), (0.001953125, "0.00195313"),
        (1e-11, "1.0000000000e-11"), (-2.5e-11, "-2.5000000000e-11"), (1e301, "1.0000000000e301"),
        (NAN, "nan"), (-INF, "-inf"),
    ],
)
def test_float_text(x, text):
    a = bt.array(x)
    assert bt._format_float_str(a) == text
    assert bt._format_float_repr(a) == f"kalvani.ndarray({text}) dtype=float64"


@pytest.mark.parametrize(
    "x, text",
    [
        (2.0, "2.+0.j"), (-2.0, "-2.+0.j"), (-0.0, "0.+0.j"), (0.5, "0.5+0.j"),
        (0.1 + 0.2, "0.30000000000000004+0.j"), (1e-7, "0.0000001+0.j"), (1e16, "10000000000000000+0.j"),
        (1e20, "100000000000000000000+0.j"), (NAN, "nan+nanj"), (INF, "inf+0.j"), (-INF, "-inf+0.j"),
        # Large values pad their shortest digits with zeros rather than print the exact binary value.
        (1e23, "100000000000000000000000+0.j"), (2.0**60, "1152921504606847000+0.j"),
        (-3.4655388142173983e18, "-3465538814217398300+0.j"), (1.5e300, "15" + "0" * 299 + "+0.j"),
        (5e-324, "0." + "0" * 323 + "5+0.j"),
    ],
)
def test_complex_text(x, text):
    a = bt.array(x)
    assert bt._format_complex_str(a) == text
    assert bt._format_complex_repr(a) == f"kalvani.ndarray({text}) dtype=complex128"


def test_complex_text_uses_shortest_digits():
    rng = random.Random(1115)
    for _ in range(2000):
        x = rng.uniform(-1, 1) * 10.0 ** rng.randint(-30, 300)
        if x.is_integer() and abs(x) < 1e16:
            continue
        expected = format(Decimal(repr(x)).normalize(), "f") + "+0.j"
        assert bt._format_complex_str(bt.array(x)) == expected


@pytest.mark.parametrize(
    "x, text",
    [(0.0, "0"), (1.0, "4607182418800017408"), (2.0, "4611686018427387904"), (-0.0, "-9223372036854775808"),
     (-1.0, "-4616189618054758400"), (NAN, "9221120237041090560")],
)
def test_int_text_reads_stored_bits(x, text):
    a = bt.array(x)
    assert bt._format_int_str(a) == text
    assert bt._format_int_repr(a) == f"kalvani.ndarray({text}) dtype=int64"


# ---- array formatters ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "values, text",
    [
        ([1.0, 2.5, -3.0], "[ 1.   2.5 -3. ]"),
        ([0.0, 0.0], "[0. 0.]"),
        ([-0.0, 1.0], "[-0.  1.]"),
        ([1.5, NAN], "[1.5 nan]"),
        ([1.0, -INF], "[  1. -inf]"),
        ([NAN, NAN], "[nan nan]"),
        ([NAN, -INF], "[ nan -inf]"),
        ([1.0, 1000.0], "[   1. 1000.]"),
        ([0.0, 5.0], "[0. 5.]"),
        ([0.001953125, 1.0], "[0.00195313 1.        ]"),
        # Scientific when the non-zero magnitudes leave [1e-4, 1e8) or span more than 1000.
        ([1e-5, 1.0], "[1.e-05 1.e+00]"),
        ([1.2345e-7, 1e-5], "[1.2345e-07 1.0000e-05]"),
        ([1e300, 1.0], "[1.e+300 1.e+000]"),
        ([1.0, 1001.0], "[1.000e+00 1.001e+03]"),
        ([0.0, 5e-5], "[0.e+00 5.e-05]"),
        ([1e8, -2.5], "[ 1.0e+08 -2.5e+00]"),
        ([1e-5, NAN], "[1.e-05    nan]"),
        ([1e-5, -INF], "[1.e-05   -inf]"),
        ([-0.0, 1e-5], "[-0.e+00  1.e-05]"),
    ],
)
def test_float_array(values, text):
    assert bt._format_float_str(bt.array(values)) == text


@pytest.mark.parametrize(
    "fn, values, text",
    [
        (bt._format_int_val_str, [1.0, 2.5, -3.0], "[  1 2.5  -3]"),
        (bt._format_int_val_str, [NAN, 10.0], "[nan  10]"),
        (bt._format_complex_str, [1.0, 2.5], "[ 1.+0.j 2.5+0.j]"),
        (bt._format_complex_str, [NAN, -1.0], "[nan+nanj  -1.+0.j]"),
        (bt._format_int_str, [0.0, 1.0], "[                  0 4607182418800017408]"),
    ],
)
def test_right_aligned_arrays(fn, values, text):
    assert fn(bt.array(values)) == text


@pytest.mark.parametrize(
    "fn", [str, repr, bt._format_int_str, bt._format_int_val_str, bt._format_float_str, bt._format_complex_str]
)
def test_empty_array(fn):
    expected = "kalvani.ndarray([]) dtype=float64" if fn is repr else "[]"
    assert fn(bt.array([])) == expected


# ---- complex arrays show their complex values -------------------------------------------------


@pytest.mark.parametrize(
    "data, text",
    [
        ([1 + 2j, 3 - 1j], "[1.+2.j 3.-1.j]"),
        ([0.5 + 0.25j], "[0.5+0.25j]"),
        ([1 + 2j, 10.5 - 3j], "[  1.+2.j 10.5-3.j]"),
        # The sign of the imaginary part is its sign bit.
        ([complex(2, -0.0), complex(-0.0, 0.0), complex(1, -NAN)], "[ 2.-0.j  0.+0.j 1.-nanj]"),
        ([complex(NAN, 1), complex(1, INF), complex(-INF, -INF), complex(1, NAN), complex(NAN, NAN)],
         "[  nan+1.j   1.+infj -inf-infj   1.+nanj  nan+nanj]"),
        ([1e23 + 5e-324j], "[100000000000000000000000+0." + "0" * 323 + "5j]"),
        ([[1 + 2j, 3 - 4j], [5 + 6j, 7 - 8j]], "[[1.+2.j 3.-4.j]\n [5.+6.j 7.-8.j]]"),
        (1 + 2j, "1.+2.j"),
        (complex(-0.5, -INF), "-0.5-infj"),
    ],
)
def test_complex_array_text(data, text):
    z = bt.array(data)
    assert str(z) == bt._format_complex_str(z) == text
    assert repr(z) == bt._format_complex_repr(z) == f"kalvani.ndarray({text}) dtype=complex128"


def test_complex_texts_of_the_operators_results():
    z = bt.array([1 + 2j, 3 - 1j])
    assert repr(z * z) == "kalvani.ndarray([-3.+4.j  8.-6.j]) dtype=complex128"
    assert str(bt.array([[1.0, 2.0], [3.0, 4.0]]) * 1j) == "[[0.+1.j 0.+2.j]\n [0.+3.j 0.+4.j]]"
    # The other formatters read the real parts, as for any array.
    assert bt._format_float_str(z) == "[1. 3.]"
    assert bt._format_int_val_str(z) == "[1 3]"


@pytest.mark.parametrize("transpose", [False, True])
def test_complex_layout_agrees_with_numpy(transpose):
    # One-digit parts: every element text has the same length, as NumPy pads them. Two rows of 12
    # wrap past 75 columns; the transposed array is read in logical order with its own strides.
    values = np.array([complex(i % 10 - 5, (i * 7) % 10 - 4) for i in range(36)]).reshape(3, 12)
    z = bt.array(values.tolist())
    if transpose:
        z, values = z.T, values.T
    assert str(z) == np.array2string(values)


def test_complex_element_texts_read_back():
    rng = random.Random(28)
    values = []
    for _ in range(300):
        re, im = (rng.choice([rng.uniform(-1, 1) * 10.0 ** rng.randint(-20, 25), float(rng.randint(-99, 99)), -0.0])
                  for _ in range(2))
        values.append(complex(re, im))
    texts = bt._format_complex_str(bt.array(values)).strip("[]").split()
    assert len(texts) == len(values)
    for text, v in zip(texts, values):
        got = complex(text)
        assert got == v and math.copysign(1, got.imag) == math.copysign(1, v.imag), (text, v)


def test_argument_must_be_an_ndarray():
    with pytest.raises(TypeError) as ei:
        bt._format_float_str(1.0)
    assert str(ei.value) == "'float' object is not an instance of 'ndarray'"
    assert ei.value.__notes__ == ["while processing 'arr'"]


# ---- layout ----------------------------------------------------------------------------------

ROW = " ".join("%2d" % i for i in range(24))
TAIL = " ".join("%2d" % i for i in range(24, 30))


@pytest.mark.parametrize(
    "data, text",
    [
        (list(range(30)), "[" + ROW + "\n " + TAIL + "]"),
        ([list(range(30))] * 2, "[[" + ROW + "\n  " + TAIL + "]\n [" + ROW + "\n  " + TAIL + "]]"),
        ([[[0, 1], [2, 3]], [[4, 5], [6, 7]]], "[[[0 1]\n  [2 3]]\n\n [[4 5]\n  [6 7]]]"),
        ([[[[1, 2]]], [[[3, 4]]]], "[[[[1 2]]]\n\n\n [[[3 4]]]]"),
        ([[[[1], [2]], [[3], [4]]], [[[5], [6]], [[7], [8]]]],
         "[[[[1]\n   [2]]\n\n  [[3]\n   [4]]]\n\n\n [[[5]\n   [6]]\n\n  [[7]\n   [8]]]]"),
        ([[], []], "[[]\n []]"),
        ([[[], []]], "[[[]\n  []]]"),
        ([5.0], "[5]"),
        ([[1.0]], "[[1]]"),
    ],
)
def test_layout(data, text):
    assert str(bt.array(data)) == text


TEXT_FUNCTIONS = [str, repr, bt._format_int_str, bt._format_int_repr, bt._format_float_str, bt._format_float_repr,
                  bt._format_complex_str, bt._format_complex_repr, bt._format_int_val_str, bt._format_int_val_repr]


def test_text_of_empty_array_with_huge_axis_is_memory_error():
    assert str(bt.eye(3, 0)) == "[[]\n []\n []]"
    # Too long for memory (2**42 characters), or for any size at all.
    for a in (bt.eye(2**62, 0), bt.zeros((2**40, 0)), bt.zeros((2**31, 2**31, 0))):
        for fn in TEXT_FUNCTIONS:
            with pytest.raises(MemoryError):
                fn(a)


def empty_text(shape, prefix=1):
    """The text of an array without elements, built level by level."""
    if len(shape) == 1 or shape[0] == 0:
        return "[]"
    sep = "\n" * (len(shape) - 1) + " " * prefix
    return "[" + sep.join([empty_text(shape[1:], prefix + 1)] * shape[0]) + "]"


@pytest.mark.parametrize("shape", [(0,), (1, 0), (2, 0), (3, 0), (37, 0), (1000, 0), (2, 0, 3), (3, 5, 0),
                                   (5, 1, 0), (2, 3, 2, 0), (7, 0, 0), (2, 2, 0, 5)])
def test_text_of_empty_arrays(shape):
    a = bt.zeros(shape)
    text = empty_text(shape)
    assert str(a) == bt._format_float_str(a) == bt._format_complex_str(a) == bt._format_int_val_str(a) == text
    assert repr(a) == f"kalvani.ndarray({text}) dtype=float64"
    assert bt._format_int_repr(a) == f"kalvani.ndarray({text}) dtype=int64"
    assert bt._format_complex_repr(a) == f"kalvani.ndarray({text}) dtype=complex128"


def test_text_of_a_huge_empty_array_is_held_once():
    """The str is allocated at the text's length and written in place: the peak resident size is
    the text itself, not the text plus copies of it."""
    out = run_python(textwrap.dedent("""
        import brontel as bt

        def status(key):
            for line in open("/proc/self/status"):
                if line.startswith(key):
                    return int(line.split()[1]) * 1024

        cases = [(repr, (2**26, 0))] + [(fn, (2**23, 0)) for fn in (
            str, bt._format_int_str, bt._format_int_repr, bt._format_float_str, bt._format_float_repr,
            bt._format_complex_str, bt._format_complex_repr, bt._format_int_val_str, bt._format_int_val_repr)]
        for fn, shape in cases:
            a = bt.zeros(shape)
            open("/proc/self/clear_refs", "w").write("5")  # the peak restarts from here
            base = status("VmRSS")
            n = len(fn(a))
            print(fn.__name__, n, status("VmHWM") - base)
    """))
    assert out.returncode == 0, out.stderr
    for line in out.stdout.splitlines():
        name, length, peak = line.split()
        assert int(peak) <= 1.3 * int(length), line


def test_layout_of_empty_leading_axes():
    assert str(bt.zeros((0, 3))) == "[]"
    assert str(bt.zeros((2, 0, 3))) == "[[]\n\n []]"
    assert bt._format_float_str(bt.zeros((0,))) == "[]"


def test_wrapped_lines_are_trimmed_but_the_last_keeps_its_padding():
    text = bt._format_float_str(bt.array([-1.5, 22.0] * 20))
    lines = text.split("\n")
    assert len(lines) == 3
    assert all(len(line) <= 75 and not line.endswith(" ") for line in lines[:-1])
    assert lines[-1].endswith("22. ]")


def test_element_longer_than_the_line_stands_alone():
    big = str(int(1e80))  # 81 digits, the exact value
    text = str(bt.array([1.0, 1e80, 2.0]))
    assert text == "[" + "1".rjust(81) + "\n " + big + "\n " + "2".rjust(81) + "]"


def test_from_depth_75_every_element_after_the_first_wraps():
    data = [1.0, 2.0, 3.0]
    for _ in range(76):
        data = [data]
    pad = " " * 77
    assert str(bt.array(data)) == "[" * 77 + "1\n" + pad + "2\n" + pad + "3" + "]" * 77


def test_layout_follows_logical_order_of_transposed_arrays():
    a = bt.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    try:
        t = a.T
    except AttributeError:
        pytest.skip("T not available")
    assert str(t) == "[[1 4]\n [2 5]\n [3 6]]"


# ---- NumPy as a partial oracle ---------------------------------------------------------------


@pytest.mark.parametrize("shape", [(7,), (40,), (3, 17), (2, 3, 11), (2, 2, 2, 5)])
@pytest.mark.parametrize("exponent", [-2, 1, -5, 7])
def test_float_text_agrees_with_numpy(shape, exponent):
    # Short decimals (at most four significant digits, no ties at the eighth decimal): there the
    # shortest digits and NumPy's eight-digit precision agree.
    rng = random.Random(hash((shape, exponent)))
    values = np.array([float(f"{rng.randint(-5000, 5000)}e{exponent}") for _ in range(math.prod(shape))])
    values = values.reshape(shape)
    values.flat[0] = 0.0
    assert bt._format_float_str(bt.array(values.tolist())) == np.array2string(values)


@pytest.mark.parametrize("shape", [(9,), (50,), (4, 30), (3, 2, 26)])
def test_integer_text_agrees_with_numpy(shape):
    rng = np.random.default_rng(len(shape) * 100 + shape[-1])
    values = rng.integers(-10**6, 10**6, size=shape)
    assert str(bt.array(values.astype(float).tolist())) == np.array2string(values)


def test_native_complex_parts_with_different_strides():
    """Complex parts with different strides cannot be built from Python yet: a C++ check reads each
    element's imaginary part by its logical index."""
    src = ROOT / "src"
    sources = [*(src / "formatting" / f for f in ("array_text.cpp", "text_layout.cpp", "number_text.cpp")),
               src / "core" / "stop" / "stop.cpp",
               *(core_file(f) for f in ("array.cpp", "move.cpp", "alloc.cpp", "error.cpp", "nesting.cpp", "fork_locks.cpp"))]
    r = run_native_check("text_check", sources, ["formatting", "core"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout
