"""Borrow conflicts met from inside a callback.

`fill` holds its array exclusively while it converts its value, and that conversion runs Python
code: a value whose `__float__` uses the array meets the exclusive borrow. One row per call:
`call(a, b)` gets the held array `a` and a free array `b` of the same shape, and fails with the
error, message and notes of its row. A module function naming the held array as an argument adds
the note "while processing '<parameter>'"; a method, an attribute, a slot or an operator adds none.
Afterwards fill has written its value, nothing of either array is still borrowed, and the same call
succeeds (or fails as its row's `after` says)."""
import pytest

import brontel as bt
from test_binary_families import FAMILIES

MUT = "Already mutably borrowed"  # the array is held exclusively and the call wants to read it
EXC = "Already borrowed"  # ... and the call wants it exclusively too
FILL = 2.0


def row(label, call, message=MUT, notes=(), error=RuntimeError, shape=(3,), after=None):
    return pytest.param(call, error, message, list(notes), shape, after, id=label)


def arg(name):
    return [f"while processing '{name}'"]


def binary_rows():
    for fn, params, _, _ in FAMILIES:
        p1, p2 = [p.split("=")[0] for p in params.split(", ")][:2]
        name = fn.__name__
        yield row(f"{name}(held, free)", lambda a, b, fn=fn: fn(a, b), notes=arg(p1))
        yield row(f"{name}(free, held)", lambda a, b, fn=fn: fn(b, a), notes=arg(p2))
        # the first operand is examined completely (type and borrow) before the second
        yield row(f"{name}(held, None)", lambda a, b, fn=fn: fn(a, None), notes=arg(p1),
                  after=(TypeError, "'None' is not an instance of 'ndarray'", arg(p2)))


ROWS = [
    # the array's own attributes and methods
    row("ndarray.shape", lambda a, b: a.shape),
    row("ndarray.ndim", lambda a, b: a.ndim),
    row("ndarray.size", lambda a, b: a.size),
    row("ndarray.dtype", lambda a, b: a.dtype),
    row("ndarray.is_complex", lambda a, b: a.is_complex),
    row("ndarray.T", lambda a, b: a.T),
    row("ndarray.flags", lambda a, b: a.flags),
    row("ndarray.__array_interface__", lambda a, b: a.__array_interface__),
    row("len", lambda a, b: len(a)),
    row("iter", lambda a, b: iter(a)),
    row("memoryview", lambda a, b: memoryview(a)),
    row("ndarray.copy", lambda a, b: a.copy()),
    row("ndarray.conj", lambda a, b: a.conj()),
    row("ndarray.tolist", lambda a, b: a.tolist()),
    row("ndarray.item", lambda a, b: a.item(0)),
    row("ndarray.fill", lambda a, b: a.fill(5.0), EXC),
    row("ndarray.__round__", lambda a, b: a.__round__(None)),
    row("ndarray.argsort", lambda a, b: a.argsort()),
    row("ndarray.nonzero", lambda a, b: a.nonzero()),
    row("ndarray.all", lambda a, b: a.all()),
    row("ndarray.any", lambda a, b: a.any()),
    row("ndarray.clip", lambda a, b: a.clip(0.0, 1.0)),
    row("ndarray.reshape", lambda a, b: a.reshape(6), shape=(2, 3)),
    # slots and operators
    row("-a", lambda a, b: -a),
    row("abs(a)", lambda a, b: abs(a)),
    row("a < 1.0", lambda a, b: a < 1.0),
    row("1.0 < a", lambda a, b: 1.0 < a),
    row("a == b", lambda a, b: a == b),
    row("b == a", lambda a, b: b == a),
    row("a + b", lambda a, b: a + b),
    row("b / a", lambda a, b: b / a),
    row("b * 1j + a", lambda a, b: b * 1j + a),
    row("b ** a", lambda a, b: b ** a),
    # an operator with a number declines on both sides, and the interpreter reports
    row("a + 1.0", lambda a, b: a + 1.0, "unsupported operand type(s) for +: 'builtins.ndarray' and 'float'",
        error=TypeError),
    row("1.0 - a", lambda a, b: 1.0 - a, "unsupported operand type(s) for -: 'float' and 'builtins.ndarray'",
        error=TypeError),
    row("a ** 2", lambda a, b: a ** 2, "unsupported operand type(s) for ** or pow(): 'builtins.ndarray' and 'int'",
        error=TypeError),
    # module functions: the parameter that names the held array
    row("zeros_like", lambda a, b: bt.zeros_like(a), notes=arg("a")),
    row("sin", lambda a, b: bt.sin(a), notes=arg("x")),
    row("floor", lambda a, b: bt.floor(a), notes=arg("x")),
    row("abs", lambda a, b: bt.abs(a), notes=arg("x")),
    row("round", lambda a, b: bt.round(a, 1), notes=arg("x")),
    row("power", lambda a, b: bt.power(b, a), notes=arg("x2")),
    row("invert", lambda a, b: bt.invert(a), notes=arg("x")),
    row("bitwise_not", lambda a, b: bt.bitwise_not(a), notes=arg("x")),
    row("bitwise_count", lambda a, b: bt.bitwise_count(a), notes=arg("x")),
    row("packbits", lambda a, b: bt.packbits(a), notes=arg("a")),
    row("unpackbits", lambda a, b: bt.unpackbits(a), notes=arg("a")),
    row("clip", lambda a, b: bt.clip(a, 0.0, 1.0), notes=arg("a")),
    row("clip 0-d bound", lambda a, b: bt.clip(b, None, a), notes=arg("a_max"), shape=()),
    row("sort", lambda a, b: bt.sort(a), notes=arg("a")),
    row("partition", lambda a, b: bt.partition(a, [0]), notes=arg("a")),
    row("lexsort", lambda a, b: bt.lexsort([b, a]), notes=arg("keys")),
    row("searchsorted_axis values", lambda a, b: bt.searchsorted_axis(b, a)),
    row("where", lambda a, b: bt.where(b, a, b), notes=arg("x")),
    row("where condition", lambda a, b: bt.where(a), notes=arg("condition")),
    row("count_nonzero", lambda a, b: bt.count_nonzero(a), notes=arg("a")),
    row("extract", lambda a, b: bt.extract(b, a), notes=arg("a")),
    row("select_rs choice", lambda a, b: bt.select_rs([bt.ones(a.shape)], [a])),
    row("masked_select", lambda a, b: bt.masked_select(b, a, 1), notes=arg("mask")),
    row("all", lambda a, b: bt.all(a), notes=arg("a")),
    row("isinf", lambda a, b: bt.isinf(a), notes=arg("x")),
    row("allclose", lambda a, b: bt.allclose(bt.array([1.0]), a, 0, 0), notes=arg("b")),
    row("i0", lambda a, b: bt.i0(a), notes=arg("x")),
    row("interp", lambda a, b: bt.interp(bt.ones(1), bt.array([0.0, 1, 2]), a), notes=arg("fp")),
    row("convolve", lambda a, b: bt.convolve(bt.ones(1), a), notes=arg("v")),
    row("correlate", lambda a, b: bt.correlate(a, bt.ones(1)), notes=arg("a")),
    row("unwrap", lambda a, b: bt.unwrap(a), notes=arg("p")),
    row("cross", lambda a, b: bt.cross(bt.array([1.0, 2, 3]), a), notes=arg("b")),
    row("reshape", lambda a, b: bt.reshape(a, 6), notes=arg("a"), shape=(2, 3)),
    row("transpose", lambda a, b: bt.transpose(a), notes=arg("a"), shape=(2, 3)),
    row("tile", lambda a, b: bt.tile(a, [2]), notes=arg("a"), shape=(2, 3)),
    row("broadcast_to", lambda a, b: bt.broadcast_to(a, (2, 3)), notes=arg("a"), shape=(2, 3)),
    # an item of a list argument: no note
    row("choose choice", lambda a, b: bt.choose(bt.zeros(a.shape), [b, a])),
    row("concatenate item", lambda a, b: bt.concatenate([b, a], 0)),
    row("stack item", lambda a, b: bt.stack([b, a], 0)),
    row("vstack item", lambda a, b: bt.vstack([b, a])),
    row("hstack item", lambda a, b: bt.hstack([b, a])),
    row("column_stack item", lambda a, b: bt.column_stack([b, a])),
    # a target written in place wants the held array exclusively
    row("copyto dst", lambda a, b: bt.copyto(a, b), EXC, arg("dst")),
    row("fill_diagonal arr", lambda a, b: bt.fill_diagonal(arr=a, vals=bt.ones(1)), EXC, arg("arr"), shape=(2, 2)),
    *binary_rows(),
]


def outcome(call, a, b):
    try:
        call(a, b)
    except Exception as e:  # noqa: BLE001 - the outcome is what is checked
        return type(e), str(e), getattr(e, "__notes__", [])
    return None


def while_held(a, b, call):
    """The outcome of call(a, b) while fill holds `a` exclusively."""
    seen = []

    class Value:
        def __float__(self):
            seen.append(outcome(call, a, b))
            return FILL

    a.fill(Value())
    return seen[0]


@pytest.mark.parametrize("call, error, message, notes, shape, after", ROWS)
def test_conflict_inside_fill(call, error, message, notes, shape, after):
    a, b = bt.full(shape, 1.0), bt.full(shape, 3.0)
    assert while_held(a, b, call) == (error, message, notes)
    assert bt.array_equal(a, bt.full(shape, FILL)) is True
    b.fill(3.0)  # exclusive: every borrow the call took of b was given back
    assert outcome(call, a, b) == after


@pytest.mark.parametrize("call, want", [
    (lambda a: (a == a).tolist(), [1.0, 1.0]),
    (lambda a: bt.array_equal(a, a), True),
], ids=["a == a", "array_equal(a, a)"])
def test_one_object_in_two_shared_places(call, want):
    assert call(bt.array([1.0, 0.0])) == want
