"""The Fourier transforms: complex fft of powers of two, composite and prime lengths, rfft of real
input, ifft and irfft."""
import numpy as np

import brontel as bt


def _signal(n, complex_=True):
    rng = np.random.default_rng(n)
    x = rng.standard_normal(n)
    return x + 1j * rng.standard_normal(n) if complex_ else x


def lazy_cases():
    for n in [2**k for k in range(10, 21, 2)] + [1000, 6561, 15625, 30030, 100000, 10**6, 10007, 100003, 1000003]:
        yield f"fft complex ({n})", lambda: bt.py_fft_ndarray(a), lambda: np.fft.fft(x)
        if (yield "data"):
            x = _signal(n)
            a = bt.array(x.tolist())
    # The magnitude spectrum, a common next step after a transform.
    for n in (2**10, 2**16, 2**20):
        yield f"abs(fft(x)) ({n})", lambda: bt.abs(bt.py_fft_ndarray(a)), lambda: np.abs(np.fft.fft(x))
        if (yield "data"):
            x = _signal(n)
            a = bt.array(x.tolist())
    for k in range(10, 21, 2):
        yield f"rfft real ({2**k})", lambda: bt.py_rfft_ndarray(a), lambda: np.fft.rfft(x)
        if (yield "data"):
            x = _signal(2**k, complex_=False)
            a = bt.array(x.tolist())
    n = 2**16
    yield f"ifft complex ({n})", lambda: bt.py_ifft_ndarray(a), lambda: np.fft.ifft(x)
    if (yield "data"):
        x = _signal(n)
        a = bt.array(x.tolist())
    yield f"irfft ({n})", lambda: bt.py_irfft_ndarray(s, n), lambda: np.fft.irfft(spectrum, n)
    if (yield "data"):
        xr = _signal(n, complex_=False)
        spectrum = np.fft.rfft(xr)
        s = bt.array(spectrum.tolist())
