"""Argument matching, conversions, notes and borrows, as every entry point sees them."""
import textwrap

import pytest

import brontel as bt
import conftest
from complex_helpers import KINDS, kind_id


def notes(exc):
    return getattr(exc, "__notes__", [])


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: bt.fmax(bt.zeros((2,))), "fmax() missing 1 required positional argument: 'x2'"),
        (lambda: bt.fmax(), "fmax() missing 2 required positional arguments: 'x1' and 'x2'"),
        (lambda: bt.clip(), "clip() missing 3 required positional arguments: 'a', 'a_min', and 'a_max'"),
        (lambda: bt.eye(1, 2, 3, 4), "eye() takes from 1 to 3 positional arguments but 4 were given"),
        (lambda: bt.fmax(1, 2, 3), "fmax() takes 2 positional arguments but 3 were given"),
        (lambda: bt.zeros(1, 2), "zeros() takes 1 positional arguments but 2 were given"),
        (lambda: bt.fmax(1, x3=2), "fmax() got an unexpected keyword argument 'x3'"),
        (lambda: bt.fmax(1, x1=2), "fmax() got multiple values for argument 'x1'"),
        (lambda: bt.fmax(1, y=2, x1=3), "fmax() got an unexpected keyword argument 'y'"),
        (lambda: bt.fmax(1, x1=3, y=2), "fmax() got multiple values for argument 'x1'"),
        (lambda: bt.fmax(1, **{"\udc80": 2}), "fmax() got an unexpected keyword argument '\\udc80'"),
        (lambda: bt.ndarray([1.0], **{"\udc80": 2}), "ndarray.__new__() got an unexpected keyword argument '\\udc80'"),
    ],
)
def test_matching_errors(call, message):
    with pytest.raises(TypeError) as ei:
        call()
    assert str(ei.value) == message
    assert notes(ei.value) == []


def test_keywords_fill_any_position():
    a = bt.eye(n=2, k=1)
    assert a.tolist() == [[0.0, 1.0], [0.0, 0.0]]


@pytest.mark.parametrize(
    "obj, message",
    [
        (1.0, "'float' object is not an instance of 'ndarray'"),
        (None, "'None' is not an instance of 'ndarray'"),
        ([1, 2], "'list' object is not an instance of 'ndarray'"),
    ],
)
def test_array_type_mismatch(obj, message):
    with pytest.raises(TypeError) as ei:
        bt.zeros_like(obj)
    assert str(ei.value) == message
    assert notes(ei.value) == ["while processing 'a'"]


def test_unsigned_conversion_keeps_interpreter_error():
    with pytest.raises(OverflowError) as ei:
        bt.set_num_threads(-1)
    assert notes(ei.value) == ["while processing 'num_threads'"]
    with pytest.raises(TypeError) as ei:
        bt.set_num_threads(None)
    assert notes(ei.value) == ["while processing 'num_threads'"]


def test_float_conversion_error_is_annotated():
    with pytest.raises(TypeError) as ei:
        bt.arange("a", 2.0)
    assert notes(ei.value) == ["while processing 'start'"]


def test_same_array_twice_is_two_shared_borrows():
    a = bt.ones((3,))
    assert bt.add(a, a).tolist() == [2.0, 2.0, 2.0]


def test_text_kind():
    with pytest.raises(TypeError) as ei:
        bt.meshgrid(bt.ones((2,)), indexing=3)
    assert str(ei.value) == "'int' object is not an instance of 'str'"
    assert notes(ei.value) == ["while processing 'indexing'"]


def test_cpp_failures_never_escape():
    with pytest.raises(MemoryError):
        bt.zeros((2**31, 2**31))


def test_int32_range():
    with pytest.raises(OverflowError) as ei:
        bt.eye(2, k=2**31)
    assert str(ei.value) == "out of range integral type conversion attempted"
    assert notes(ei.value) == ["while processing 'k'"]
    assert bt.eye(2, k=-(2**31)).tolist() == [[0.0, 0.0], [0.0, 0.0]]
    # beyond a C long the interpreter's own conversion error comes through unchanged
    with pytest.raises(OverflowError) as ei:
        bt.eye(2, k=2**70)
    assert str(ei.value) == "Python int too large to convert to C long"
    assert notes(ei.value) == ["while processing 'k'"]


def test_bool_kind():
    with pytest.raises(TypeError) as ei:
        bt.linspace(0.0, 1.0, 3, 1)
    assert str(ei.value) == "'int' object is not an instance of 'bool'"
    assert notes(ei.value) == ["while processing 'endpoint'"]
    np = pytest.importorskip("numpy")
    assert bt.linspace(0.0, 1.0, 3, np.bool_(False)).tolist() == [0.0, 1 / 3, 2 / 3]


def test_none_for_optional_equals_omitting():
    assert bt.eye(2, None).tolist() == bt.eye(2).tolist()
    with pytest.raises(TypeError) as ei:
        bt.arange(0.0, 1.0, None)
    assert notes(ei.value) == ["while processing 'step'"]


# Every reader of a sequence argument, given a sequence `S` whose items memory cannot hold: the
# length is refused before any item is read. `a` is a 2x3 array.
HUGE_SEQUENCE_CALLS = {
    "isum": "bt.isum(S)",
    "unravel_index": "bt.unravel_index(bt.zeros((1,)), S)",
    "moveaxis": "bt.moveaxis(a, S, [0])",
    "transpose_axes": "bt.transpose_axes(a, S)",
    "delete_rs": "bt.delete_rs(a, S)",
    "ediff1d": "bt.ediff1d(a, to_end=S)",
    "partition": "bt.partition(a, S)",
    "getitem_scalar": "bt.getitem_scalar(a, S)",
    "setitem_multi": "bt.setitem_multi(a, (0, 0), S, 1.0)",
    "split_rs": "bt.split_rs(a, S)",
    "iscomplex_cpx": "bt.iscomplex_cpx(S)",
}
HUGE_SEQUENCES = {"range(2**62)": "range(2**62)", "range(2**64)": "range(2**64)"}  # the second has no len()


def run_python(code):
    return conftest.run_python(textwrap.dedent(code))


@pytest.fixture(scope="module")
def huge_sequence_outcomes():
    # One interpreter runs the whole table; its time limit is the guard against a reading that
    # does not end (each refusal takes microseconds; reading the items would take years).
    r = run_python(
        f"""
        import brontel as bt
        calls = {HUGE_SEQUENCE_CALLS!r}
        for seq_name, seq in {HUGE_SEQUENCES!r}.items():
            S = eval(seq)
            for name, call in calls.items():
                a = bt.ones((2, 3))
                try:
                    eval(call)
                    outcome = "returned"
                except BaseException as e:
                    outcome = type(e).__name__
                print(seq_name, name, outcome)
        """
    )
    assert r.returncode == 0, r.stderr
    return {(s, n): o for s, n, o in (line.split() for line in r.stdout.splitlines())}


@pytest.mark.parametrize("seq", HUGE_SEQUENCES)
@pytest.mark.parametrize("name", HUGE_SEQUENCE_CALLS)
def test_sequence_longer_than_memory_is_refused_at_once(huge_sequence_outcomes, name, seq):
    assert huge_sequence_outcomes[(seq, name)] == "MemoryError"


def test_huge_sequence_error_carries_the_argument_note():
    with pytest.raises(MemoryError) as ei:
        bt.moveaxis(bt.ones((2, 3)), [0], range(2**62))
    assert notes(ei.value) == ["while processing 'destination'"]


def test_reading_an_endless_sequence_lets_a_signal_raise():
    # No length to refuse and items made without Python code running: only the reader's own
    # signal checks can stop it.
    r = run_python(
        """
        import itertools, signal
        import brontel as bt

        class Endless:
            def __getitem__(self, i):
                return 0
            def __len__(self):
                raise TypeError("no length")
            def __iter__(self):
                return itertools.repeat(10**6)

        def stop(*_):
            raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, stop)
        for call in (lambda: bt.isum(Endless()), lambda: bt.split_rs(bt.zeros(3), Endless()),
                     lambda: bt.iscomplex_cpx(Endless())):
            signal.setitimer(signal.ITIMER_REAL, 0.1)
            try:
                call()
                print("returned")
            except KeyboardInterrupt:
                print("interrupted")
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["interrupted"] * 3


def test_sequence_lengths_that_fit_are_read_as_before():
    assert bt.isum(range(5)) == 10
    assert bt.isum((1, 2, 3)) == 6
    assert [x.tolist() for x in bt.split_rs(bt.arange(0.0, 5.0), range(2, 4))] == [[0.0, 1.0], [2.0], [3.0, 4.0]]

    class NoLength:  # a failing length query is ignored
        def __getitem__(self, i):
            if i >= 3:
                raise IndexError
            return i
        def __len__(self):
            raise ValueError("no length")
    assert bt.isum(NoLength()) == 3


@pytest.mark.parametrize("kind", KINDS, ids=kind_id)
def test_float_kinds_refuse_complex_numbers_of_every_kind(kind):
    # As the float conversion refuses a complex, also where a number has a float conversion of its
    # own that drops the imaginary part (NumPy's complex scalars).
    z = kind(1 + 2j)
    text = "must be real number, not " + type(z).__name__
    for call, note in ((lambda: bt.full(2, z), "fill_value"), (lambda: bt.ediff1d(bt.zeros(2), to_end=[1.0, z]), "to_end")):
        with pytest.raises(TypeError) as ei:
            call()
        assert str(ei.value).replace("numpy.", "") == text
        assert notes(ei.value) == [f"while processing '{note}'"]


def test_complex_warning_raised_as_an_error_propagates():
    # An object that is no complex number goes through its float conversion, and the ComplexWarning
    # that conversion raises as an error reaches the caller as it is.
    import warnings
    import numpy as np

    class Lossy:
        def __float__(self):
            warnings.warn("Casting complex values to real discards the imaginary part", np.exceptions.ComplexWarning)
            return 1.0

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(np.exceptions.ComplexWarning) as ei:
            bt.full(2, Lossy())
    assert notes(ei.value) == ["while processing 'fill_value'"]
