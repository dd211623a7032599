"""Shape arguments (creation, reshaping, broadcasting, the random sizes and lengths), which one
reader serves: a long exact tuple or list is read without Python code running, so only the
reader's own signal checks let a pending signal end the call; the whole object tried as one
integer; the order of the forms and each caller's own refusal."""
import textwrap

import numpy as np
import pytest

import brontel as bt

from conftest import run_python


def test_long_shapes_can_be_interrupted():
    # The first length arms the timer; 10**7 plain ones follow, then an item that fails. A reader
    # that checks for signals ends with the handler's exception; one that does not reads everything,
    # fails on the last item, and the handler raises later, outside the call.
    r = run_python(textwrap.dedent(
        """
        import signal
        import brontel as bt

        class Stop(Exception):
            pass

        def stop(*_):
            raise Stop

        class Arm:
            def __index__(self):
                signal.setitimer(signal.ITIMER_REAL, 0.005)
                return 1

        signal.signal(signal.SIGALRM, stop)
        a = bt.zeros(1)
        calls = {
            "zeros": bt.zeros, "ones": bt.ones, "empty": bt.empty, "full": lambda s: bt.full(s, 2.0),
            "resize_rs": lambda s: bt.resize_rs(a, s), "resize": lambda s: bt.zeros(1).resize(s),
            "reshape": lambda s: bt.reshape(a, s), "ndarray.reshape": a.reshape,
            "broadcast_to": lambda s: bt.broadcast_to(a, s),
            "uniform": lambda s: bt.random.uniform(0.0, 1.0, s), "rand": lambda s: bt.random.rand(*s),
            "Generator.random": bt.random.Generator(1).random, "RandomState.randn": lambda s: bt.random.RandomState(1).randn(*s),
        }
        ones = [1] * 10**7
        for name, call in calls.items():
            for kind in (tuple, list):
                shape = kind([Arm(), *ones, "x"])
                try:
                    call(shape)
                    out = "returned"
                except Stop:
                    out = "interrupted"
                except Exception as e:
                    out = type(e).__name__
                signal.setitimer(signal.ITIMER_REAL, 0)
                print(name, kind.__name__, out)
        """
    ))
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert len(lines) == 26 and all(line.endswith(" interrupted") for line in lines), r.stdout


class Index:
    """An object with `__index__`: its value, or its exception raised."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


class TupleWithIndex(tuple):
    def __index__(self):
        return 5


# (call, the error for an object of no form, the shape of TupleWithIndex((2, 3))): the filled
# arrays and reshape read a tuple first, the random sizes an integer first.
READERS = {
    "zeros": (bt.zeros, TypeError, "Shape must be a tuple or integer", (2, 3)),
    "broadcast_to": (lambda s: bt.broadcast_to(bt.zeros(1), s), TypeError, "Shape must be a tuple or integer", (2, 3)),
    "reshape": (lambda s: bt.reshape(bt.zeros(6), s), TypeError, "Shape must be a tuple, list, or integer", (2, 3)),
    "uniform": (lambda s: bt.random.uniform(size=s), ValueError, "size must be an integer or tuple", (5,)),
}


@pytest.mark.parametrize("name", READERS)
def test_the_whole_object_as_one_integer(name):
    call, exc, text, shape = READERS[name]
    # A failed conversion of the whole object is dropped; an interrupt raised by it is not.
    with pytest.raises(exc) as info:
        call(Index(ValueError("x")))
    assert str(info.value) == text
    with pytest.raises(KeyboardInterrupt):
        call(Index(KeyboardInterrupt()))
    assert call(TupleWithIndex((2, 3))).shape == shape


# ---- what each reader makes of each argument ----------------------------------------------------

class TupleSub(tuple):
    pass


class ListSub(list):
    pass


class Sequence:
    """A sequence of its own making, which may report any length."""

    def __init__(self, items, length=None, length_error=None):
        self.items, self.length, self.length_error = items, length, length_error

    def __len__(self):
        if self.length_error:
            raise self.length_error
        return len(self.items) if self.length is None else self.length

    def __getitem__(self, i):
        return self.items[i]


class IteratesOther(list):
    def __iter__(self):
        return iter([7, 8])


class Grows:
    """A length that appends a 4 to its list while it converts."""

    def __init__(self, owner):
        self.owner = owner

    def __index__(self):
        self.owner.append(4)
        return 2


def growing_list():
    shape = []
    shape += [Grows(shape), 3]
    return shape


def refused(group):
    return {"shape": (TypeError, "Shape must be a tuple or integer"),
            "reshape": (TypeError, "Shape must be a tuple, list, or integer"),
            "size": (ValueError, "size must be an integer or tuple")}[group]


def not_sequence(name):
    return TypeError, f"'{name}' object is not an instance of 'Sequence'"


def item_error(name):
    return TypeError, f"'{name}' object cannot be interpreted as an integer"


NEGATIVE = (OverflowError, "can't convert negative int to unsigned")
TOO_BIG = (OverflowError, "int too big to convert")
NOT_LONG = (OverflowError, "Python int too large to convert to C long")
STR = (TypeError, "Can't extract `str` to a sequence: a str is not taken as a sequence of items")
SKIP = "skip"

# Argument (a value, or a function that makes a fresh one), then per reader the lengths it reads
# or its error. The readers: "shape" (zeros, full, the resize method, broadcast_to, _arange_arrays:
# tuple, else one integer, else list), "reshape" (the same order, signed lengths), "size" (the
# random sizes: one integer first) and "sequence" (any sequence but a str, item by item; its
# errors carry the note naming the parameter).
ARGUMENTS = {
    "int": (3, (3,), (3,), (3,), not_sequence("int")),
    "zero": (0, (0,), (0,), (0,), not_sequence("int")),
    "empty tuple": ((), (), (), (), ()),
    "empty list": ([], (), (), (), ()),
    "tuple": ((3,), (3,), (3,), (3,), (3,)),
    "list": ([2, 3], (2, 3), (2, 3), (2, 3), (2, 3)),
    "negative item": ((2, -1), NEGATIVE, (2, -1), NEGATIVE, NEGATIVE),
    "negative": (-1, refused("shape"), (-1,), refused("size"), not_sequence("int")),
    "float": (2.0, refused("shape"), refused("reshape"), refused("size"), not_sequence("float")),
    "float item": ((2.0,), item_error("float"), item_error("float"), item_error("float"), item_error("float")),
    "bool": (True, (1,), (1,), (1,), not_sequence("bool")),
    "bool item": ((True,), (1,), (1,), (1,), (1,)),
    "None": (None, refused("shape"), refused("reshape"), SKIP, (TypeError, "'None' is not an instance of 'Sequence'")),
    "str": ("3", refused("shape"), refused("reshape"), refused("size"), STR),
    "str item": (("3",), item_error("str"), item_error("str"), item_error("str"), item_error("str")),
    "2**63": (2**63, (2**63,), refused("reshape"), (2**63,), not_sequence("int")),
    "2**63 item": ((2**63,), (2**63,), NOT_LONG, (2**63,), (2**63,)),
    "2**64": (2**64, refused("shape"), refused("reshape"), refused("size"), not_sequence("int")),
    "2**64 item": ((2**64,), TOO_BIG, NOT_LONG, TOO_BIG, TOO_BIG),
    "2**64-1 item": ([2**64 - 1], (2**64 - 1,), NOT_LONG, (2**64 - 1,), (2**64 - 1,)),
    "nested tuple": (((2, 3),), item_error("tuple"), item_error("tuple"), item_error("tuple"), item_error("tuple")),
    "nested list": ([[2, 3]], item_error("list"), item_error("list"), item_error("list"), item_error("list")),
    "__index__": (Index(3), (3,), (3,), (3,), not_sequence("Index")),
    "__index__ item": ((Index(2), 3), (2, 3), (2, 3), (2, 3), (2, 3)),
    "tuple subclass": (TupleSub((2, 3)), (2, 3), (2, 3), (2, 3), (2, 3)),
    "list subclass": (ListSub([2, 3]), (2, 3), (2, 3), (2, 3), (2, 3)),
    "list growing": (growing_list, (2, 3), (2, 3), (2, 3), (2, 3, 4)),
    "list iterating others": (IteratesOther([2, 3]), (2, 3), (2, 3), (2, 3), (7, 8)),
    "range": (range(2, 4), refused("shape"), refused("reshape"), refused("size"), (2, 3)),
    "bytes": (b"\x02\x03", refused("shape"), refused("reshape"), refused("size"), (2, 3)),
    "sequence": (Sequence([2, 3]), refused("shape"), refused("reshape"), refused("size"), (2, 3)),
    "sequence without length": (Sequence([2, 3], length_error=ValueError("no")), refused("shape"), refused("reshape"),
                                refused("size"), (2, 3)),
    # A length memory cannot hold is refused before any item is read.
    "sequence of 2**61 items": (Sequence([2, 3], 2**61), refused("shape"), refused("reshape"), refused("size"),
                                (MemoryError, "Unable to allocate working memory of 2305843009213693952 elements, "
                                              "18446744073709551616 bytes")),
    "dict": ({2: 3}, refused("shape"), refused("reshape"), refused("size"), not_sequence("dict")),
    "ndarray": (lambda: bt.array([2.0, 3.0]), refused("shape"), refused("reshape"), refused("size"),
                not_sequence("ndarray")),
    "numpy array": (lambda: np.array([2, 3]), refused("shape"), refused("reshape"), refused("size"), (2, 3)),
    "numpy 0-d array": (lambda: np.array(3), (3,), (3,), (3,), (TypeError, "iteration over a 0-d array")),
    "numpy int": (np.int64(3), (3,), (3,), (3,), not_sequence("int64")),
    "numpy int item": ((np.int64(2), 3), (2, 3), (2, 3), (2, 3), (2, 3)),
}
GROUPS = ("shape", "reshape", "size", "sequence")

# Each caller of a reader: its reader, the call, and the parameter its errors name.
CALLERS = {
    "zeros": ("shape", bt.zeros, None),
    "full": ("shape", lambda s: bt.full(s, 2.0), None),
    "resize": ("shape", lambda s: bt.zeros(3).resize(s), None),
    "broadcast_to": ("shape", lambda s: bt.broadcast_to(bt.zeros(1), s), None),
    "_arange_arrays": ("shape", bt._arange_arrays, None),
    "reshape": ("reshape", lambda s: bt.reshape(bt.zeros(6), s), None),
    "ndarray.reshape": ("reshape", lambda s: bt.zeros(6).reshape(s), None),
    "uniform": ("size", lambda s: bt.random.uniform(0.0, 1.0, s), None),
    "tile": ("sequence", lambda s: bt.tile(bt.array([1.0, 2.0]), s), "reps"),
    "resize_rs": ("sequence", lambda s: bt.resize_rs(bt.array([1.0, 2.0, 3.0]), s), "new_shape"),
    "ravel_multi_index": ("sequence", lambda s: bt.ravel_multi_index([bt.array([0.0])], s), "dims"),
    "unravel_index": ("sequence", lambda s: bt.unravel_index(bt.array([1.0]), s), "shape"),
    "from_buffer_typed": ("sequence", lambda s: bt.from_buffer_typed(bytes(48), "<f8", s), "shape"),
    "getitem_multi": ("sequence", lambda s: bt.getitem_multi(bt.zeros((2, 3)), (slice(None), 1), s), "shape"),
    "setitem_multi": ("sequence", lambda s: bt.setitem_multi(bt.zeros((2, 3)), (slice(None), 1), s, 1.0), "shape"),
}


def outcome(call, arg):
    """What a call gives: the result's shape (or shapes), or the error's class, text and notes."""
    try:
        r = call(arg)
    except Exception as e:
        return type(e), str(e), getattr(e, "__notes__", [])
    if isinstance(r, (list, tuple)):
        return [x.shape for x in r]
    return None if r is None else r.shape


@pytest.mark.parametrize("caller", CALLERS)
@pytest.mark.parametrize("argument", ARGUMENTS)
def test_each_reader_reads_each_argument(caller, argument):
    group, call, param = CALLERS[caller]
    value, *readings = ARGUMENTS[argument]
    expected = readings[GROUPS.index(group)]
    if expected is SKIP:
        return
    got = outcome(call, value() if callable(value) else value)
    if expected and isinstance(expected[0], type):
        # Refused by the reader: its error, with the note naming the parameter where it has one.
        notes = [f"while processing '{param}'"] if param else []
        assert got == (*expected, notes)
    else:
        # Read as these lengths: the call gives what it gives for a plain tuple of them.
        assert got == outcome(call, tuple(expected))
