"""Complex numbers of every kind: Python's complex, NumPy's complex128 (a complex subclass), and
kinds that are no complex subclass but instances of numbers.Complex: NumPy's complex64 and
clongdouble, and one registered by hand that leaves every operator to its other operand."""
import numbers

import numpy as np


class RegisteredComplex:
    """A complex number known only through numbers.Complex; its float conversion drops the
    imaginary part, as NumPy's does (so reading it that way would show)."""

    def __init__(self, z):
        self.z = complex(z)

    def __complex__(self):
        return self.z

    def __float__(self):
        return self.z.real

    def __repr__(self):
        return f"RegisteredComplex({self.z!r})"


numbers.Complex.register(RegisteredComplex)

# The kinds that must behave as a Python complex does, each a function of a Python complex.
KINDS = [complex, np.complex128, np.complex64, np.clongdouble, RegisteredComplex]
# Those that are no complex subclass.
OTHER_KINDS = [np.complex64, np.clongdouble, RegisteredComplex]


def kind_id(kind):
    return kind.__name__
