"""py_fft_ndarray, py_ifft_ndarray, py_rfft_ndarray, py_irfft_ndarray and their per-thread plans."""
import threading

import numpy as np
import pytest

import brontel as bt

RNG = np.random.default_rng(20240611)


def arr(x):
    return bt.array(np.asarray(x).tolist())


def values(a):
    return np.array(a.tolist(), dtype=complex if a.dtype == "complex128" else float)


def signal(n, complex_=True):
    x = RNG.standard_normal(n)
    return x + 1j * RNG.standard_normal(n) if complex_ else x


def direct_dft(x, sign):
    """The O(n^2) definition, with exponents reduced modulo n before the angle is formed."""
    n = len(x)
    if n == 0:
        return np.zeros(0, complex)
    jk = np.outer(np.arange(n), np.arange(n)) % n
    return np.exp(sign * 2j * np.pi * jk / n) @ x


def close(got, want, x):
    tol = 1e-12 * (1 + np.abs(x).sum())
    assert got.shape == want.shape
    assert got.size == 0 or np.abs(got - want).max() <= tol


@pytest.mark.parametrize("n", range(0, 261))
def test_every_short_length_against_the_definition(n):
    x = signal(n)
    a = arr(x)
    close(values(bt.py_fft_ndarray(a)), direct_dft(x, -1), x)
    if n:
        close(values(bt.py_ifft_ndarray(a)), direct_dft(x, 1) / n, x)
    xr = x.real.copy()
    keep = min(n // 2 + 1, n)
    close(values(bt.py_rfft_ndarray(arr(xr))), direct_dft(xr, -1)[:keep], xr)


LONG = [2**k for k in (11, 12, 13, 15, 16, 17, 20)] + [1000, 6561, 15625, 30030, 100000, 10**6] + [
    10007, 100003, 1000003, 2 * 10007, 3 * 37 * 41, 1024 * 1200]


@pytest.mark.parametrize("n", LONG)
def test_long_lengths_against_numpy(n):
    x = signal(n)
    close(values(bt.py_fft_ndarray(arr(x))), np.fft.fft(x), x)


@pytest.mark.parametrize("n", [2**10, 2**16, 2**20, 30030, 10007, 2 * 10007, 1000, 999])
def test_inverse_and_real_transforms_against_numpy(n):
    x = signal(n)
    close(values(bt.py_ifft_ndarray(arr(x))), np.fft.ifft(x), x)
    xr = x.real.copy()
    spectrum = bt.py_rfft_ndarray(arr(xr))
    close(values(spectrum), np.fft.rfft(xr), xr)
    back = values(bt.py_irfft_ndarray(spectrum, n))
    assert back.dtype == float
    close(back, xr, xr)


@pytest.mark.parametrize("n", [4, 8, 12, 1000, 1024, 2**15, 2 * 3 * 5 * 7 * 11 * 13])
def test_impulse_is_exact(n):
    x = np.zeros(n)
    x[0] = 1.0
    assert values(bt.py_fft_ndarray(arr(x))).tolist() == [1 + 0j] * n
    assert values(bt.py_rfft_ndarray(arr(x))).tolist() == [1 + 0j] * (n // 2 + 1)


@pytest.mark.parametrize("n", [4, 8, 64, 1024, 2**15])
def test_constant_is_exact(n):
    got = values(bt.py_fft_ndarray(arr(np.ones(n)))).tolist()
    assert got == [n + 0j] + [0j] * (n - 1)
    back = values(bt.py_ifft_ndarray(arr([float(n)] + [0.0] * (n - 1)))).tolist()
    assert back == [1 + 0j] * n


@pytest.mark.parametrize("n", [8, 16, 32])
def test_twiddles_are_exact_at_octants_and_symmetric(n):
    # The transform of e_1 is w^k, each value one twiddle times exact quarter turns at these lengths.
    x = np.zeros(n)
    x[1] = 1.0
    X = values(bt.py_fft_ndarray(arr(x)))
    h = 0.7071067811865476  # sqrt(1/2) correctly rounded
    assert X[n // 8] == complex(h, -h) and X[3 * n // 8] == complex(-h, -h)
    assert X[n // 4] == -1j and X[n // 2] == -1
    for k in range(1, n):
        assert X[n - k] == X[k].conjugate()  # the octant reduction keeps the circle's symmetry
        assert X[(k + n // 4) % n] == X[k] * -1j


def test_small_cases_and_dtypes():
    assert values(bt.py_fft_ndarray(arr([1.0, 0, 0, 0]))).tolist() == [1 + 0j] * 4
    assert values(bt.py_fft_ndarray(arr([1.0, 1, 1, 1]))).tolist() == [4, 0, 0, 0]
    assert values(bt.py_ifft_ndarray(arr([4.0, 0, 0, 0]))).tolist() == [1 + 0j] * 4
    for f in (bt.py_fft_ndarray, bt.py_ifft_ndarray, bt.py_rfft_ndarray):
        r = f(arr([0.0, 0.0, 0.0]))
        assert r.dtype == "complex128" and r.shape in ((3,), (2,))
    assert bt.py_irfft_ndarray(arr([1.0, 2.0]), None).dtype == "float64"


@pytest.mark.parametrize("f", [bt.py_fft_ndarray, bt.py_ifft_ndarray, bt.py_rfft_ndarray])
def test_empty_and_zero_dimensional(f):
    for empty in (bt.zeros((0,)), bt.zeros((3, 0)), bt.zeros((2, 0, 4))):
        r = f(empty)
        assert r.shape == (0,) and r.dtype == "complex128"
    r = f(bt.array(2.5))
    assert r.shape == (1,) and r.tolist() == [2.5 + 0j]


def test_input_is_the_row_major_sequence_of_any_shape_and_layout():
    x = signal(24)
    a = arr(x.reshape(4, 6))
    flat = values(bt.py_fft_ndarray(arr(x)))
    assert values(bt.py_fft_ndarray(a)).tolist() == flat.tolist()
    t = a.T  # storage in reversed axis order
    expect = values(bt.py_fft_ndarray(arr(x.reshape(4, 6).T.ravel())))
    assert values(bt.py_fft_ndarray(t)).tolist() == expect.tolist()
    xr = x.real.reshape(2, 3, 4)
    assert values(bt.py_rfft_ndarray(arr(xr).T)).tolist() == values(
        bt.py_rfft_ndarray(arr(xr.T.ravel()))).tolist()


@pytest.mark.parametrize("n", [1, 2, 3, 4, 5, 6, 9, 10])
def test_rfft_keeps_the_leading_values_of_the_full_transform(n):
    xr = signal(n, complex_=False)
    full = values(bt.py_fft_ndarray(arr(xr)))
    half = values(bt.py_rfft_ndarray(arr(xr)))
    assert len(half) == min(n // 2 + 1, n)
    close(half, full[: len(half)], xr)
    # A complex input keeps its imaginary parts: the full complex transform, trimmed.
    xc = signal(n)
    assert values(bt.py_rfft_ndarray(arr(xc))).tolist() == values(bt.py_fft_ndarray(arr(xc))).tolist()[: len(half)]


def extended(x, N):
    """The first N // 2 + 1 values as they stand, the conjugate mirror above them, zeros between."""
    m = min(len(x), N // 2 + 1)
    z = np.zeros(N, complex)
    for j in range(N):
        if j < m:
            z[j] = x[j]
        elif N - j < m:
            z[j] = np.conj(x[N - j])
    return z


# n below 2m - 2 cuts the input at n // 2 + 1 values; above it pads with zeros; NumPy agrees on both.
@pytest.mark.parametrize("m,n", [(3, None), (3, 5), (3, 6), (3, 8), (3, 2), (3, 0), (3, 1), (5, 6), (5, None),
                                 (4, 7), (4, 6), (4, 5), (1, None), (1, 3), (2, 1), (6, 20), (8, 4), (8, 5),
                                 (9, 3), (64, 10), (7, 12)])
def test_irfft_extension_rule(m, n):
    x = signal(m)  # imaginary parts at 0 and m-1 are used as they stand
    N = 2 * m - 2 if n is None else n
    got = values(bt.py_irfft_ndarray(arr(x), n))
    want = np.fft.ifft(extended(x, N)).real if N else np.zeros(0)
    assert got.shape == (N,)
    close(got, want, x)
    if N:
        close(got, np.fft.irfft(x, N), x)


def test_irfft_of_a_longer_spectrum_uses_its_first_half():
    got = values(bt.py_irfft_ndarray(bt.py_rfft_ndarray(bt.arange(1, 9)), 4))
    np.testing.assert_allclose(got, np.fft.irfft(np.fft.rfft(np.arange(1, 9)), 4), rtol=1e-14)
    np.testing.assert_allclose(got, [6.0, 5.17157287525381, 10.0, 14.82842712474619], rtol=1e-14)


def test_irfft_of_empty_input_is_empty_whatever_n():
    for n in (None, 0, 8, 2**62):
        r = bt.py_irfft_ndarray(bt.zeros((0,)), n)
        assert r.shape == (0,) and r.dtype == "float64"


def test_argument_errors():
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'n'"):
        bt.py_irfft_ndarray(arr([1.0]))
    with pytest.raises(OverflowError) as e:
        bt.py_irfft_ndarray(arr([1.0]), -1)
    assert e.value.__notes__ == ["while processing 'n'"]
    with pytest.raises(OverflowError):
        bt.py_irfft_ndarray(arr([1.0]), 2**64)
    with pytest.raises(TypeError) as e:
        bt.py_irfft_ndarray(arr([1.0]), "4")
    assert e.value.__notes__ == ["while processing 'n'"]
    for f in (bt.py_fft_ndarray, bt.py_ifft_ndarray, bt.py_rfft_ndarray):
        with pytest.raises(TypeError, match="'list' object is not an instance of 'ndarray'") as e:
            f([1.0, 2.0])
        assert e.value.__notes__ == ["while processing 'a'"]
    assert values(bt.py_irfft_ndarray(a=arr([1.0, 2.0, 3.0]), n=4)).shape == (4,)


@pytest.mark.parametrize("n", [2**40, 2**60, 2**62, 2**64 - 1])
def test_irfft_length_that_cannot_be_held_is_a_memory_error(n):
    with pytest.raises(MemoryError):
        bt.py_irfft_ndarray(arr([1.0, 2.0]), n)


def run_in_threads(count, fn):
    results = [None] * count
    errors = []
    barrier = threading.Barrier(count)

    def work(i):
        try:
            barrier.wait()
            results[i] = fn()
        except BaseException as e:  # reported by the test
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    return results


def raw(a):
    """The bytes of both parts of a result."""
    parts = [a.real, a.imag] if a.dtype == "complex128" else [a]
    return b"".join(bytes(memoryview(p).cast("B")) for p in parts)


def test_threads_transform_the_same_data_to_identical_bytes():
    data = {n: arr(signal(n)) for n in (1024, 1000, 3003, 10007, 4099)}
    reals = {n: arr(signal(n, complex_=False)) for n in (4096, 1001)}

    def work():
        out = []
        for _ in range(3):
            for n, a in data.items():
                out += [raw(bt.py_fft_ndarray(a)), raw(bt.py_ifft_ndarray(a))]
            for n, a in reals.items():
                spectrum = bt.py_rfft_ndarray(a)
                out += [raw(spectrum), raw(bt.py_irfft_ndarray(spectrum, n))]
        return out

    results = run_in_threads(6, work)
    assert all(r == results[0] for r in results)


def test_more_lengths_than_a_cache_holds_give_the_values_of_a_cold_cache():
    lengths = list(range(200, 240)) + [2**15, 10007]  # more than the 32 plans a planner keeps
    x = {n: arr(signal(n)) for n in lengths}

    def sweep():
        return {n: (raw(bt.py_fft_ndarray(x[n])), raw(bt.py_ifft_ndarray(x[n]))) for n in lengths}

    def twice():
        first = sweep()
        return first, sweep()  # the second sweep rebuilds plans evicted by the first

    (first, second), = run_in_threads(1, twice)
    cold = {}
    for n in lengths:  # each length on a fresh thread: a cold planner
        (cold[n],) = run_in_threads(1, lambda n=n: (raw(bt.py_fft_ndarray(x[n])), raw(bt.py_ifft_ndarray(x[n]))))
    assert first == second == cold


@pytest.fixture(scope="module")
def long_input():
    return bt.full((1 << 20,), 1.5)


@pytest.mark.parametrize("f", [bt.py_fft_ndarray, bt.py_ifft_ndarray, bt.py_rfft_ndarray,
                               lambda a: bt.py_irfft_ndarray(a, None)])
def test_the_interpreter_lock_is_released(f, long_input):
    from float_helpers import lock_released_by

    assert lock_released_by(lambda: f(long_input))
