"""Shape arguments (creation, reshaping, broadcasting, the random sizes and lengths), which one
reader serves: a long exact tuple or list is read without Python code running, so only the
reader's own signal checks let a pending signal end the call; the whole object tried as one
integer; the order of the forms and each caller's own refusal."""
import textwrap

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


class Fails:
    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc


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
        call(Fails(ValueError("x")))
    assert str(info.value) == text
    with pytest.raises(KeyboardInterrupt):
        call(Fails(KeyboardInterrupt()))
    assert call(TupleWithIndex((2, 3))).shape == shape
