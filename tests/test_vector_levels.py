"""The vector level: BRONTEL_VECTOR_LEVEL caps it, and every level gives the same bits."""
import hashlib
import json
import os
import subprocess

import pytest

from conftest import child_env, run_native_check, run_python

LEVELS = ["baseline", "avx2", "avx512"]


def picked(value):
    """The level a process picks with BRONTEL_VECTOR_LEVEL set to `value` (unset when None)."""
    env = {k: v for k, v in child_env().items() if k not in ("BRONTEL_VECTOR_LEVEL", "LD_PRELOAD")}
    if value is not None:
        env["BRONTEL_VECTOR_LEVEL"] = value
    r = run_native_check("vector_level_check", [], ["core"], run_env=env)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


def test_the_variable_caps_the_level_and_other_values_are_ignored():
    native = picked(None)
    assert native in LEVELS
    for cap in LEVELS:
        assert picked(cap) == LEVELS[min(LEVELS.index(cap), LEVELS.index(native))], cap
    for other in ["", "AVX2", "avx", "sse2", "avx512 ", "native"]:
        assert picked(other) == native, other


# Results of the vector kernels (the sorts, set operations, partition, the whole-array argmax and
# argmin, take, rounding, clip, the element loops and the copies) and of the families' vectorised
# loops (reductions, where and select, the masked put, the truth tests, polyval, convolve, cov,
# bincount, digitize, differences, nan_to_num, fft, seeded random draws) on data with NaNs of every
# kind, signed zeros and lengths around every vector width, as digests by name.
BATTERY = r'''
import hashlib, json
import numpy as np
import brontel as bt

rng = np.random.default_rng(11)
special = np.array([0x7FF0000000000001, 0xFFF0000000000002, 0x7FF8000000000123, 0xFFF8000000000000],
                   dtype=np.uint64).view(np.float64)
out = {}

def put(name, r, any_nan=False):
    h = out.setdefault(name, hashlib.sha256())
    if not hasattr(r, "tolist"):
        return h.update(repr(r).encode())
    v = np.asarray(r.tolist())
    v = v.astype(complex).view(float) if v.dtype.kind == "c" else v.astype(float)
    if any_nan:  # which operand's NaN a sum of two NaNs carries is the instruction's choice
        v[np.isnan(v)] = np.nan
    h.update(v.tobytes())

def data(n, kind):
    if kind == "ints":
        return rng.integers(-50, 50, n).astype(float)
    x = rng.standard_normal(n) * 1e3
    if kind == "specials":
        k = rng.integers(0, n, max(1, n // 7))
        x[k] = rng.choice(np.concatenate([special, [0.0, -0.0, np.inf, -np.inf, 2.5, -0.5]]), k.size)
    return x

for n in (1, 2, 3, 5, 8, 9, 16, 17, 31, 33, 64, 65, 255, 257, 1000, 4099, 70001):
    for kind in ("ints", "floats", "specials"):
        x = data(n, kind)
        a, b = bt.array(x), bt.array(data(n, kind))
        tag = f"{kind}"
        put("sort " + tag, bt.sort(a))
        put("argsort " + tag, bt.argsort(a))
        put("unique " + tag, bt.unique(a))
        put("intersect1d " + tag, bt.intersect1d(a, b))
        put("union1d " + tag, bt.union1d(a, b))
        put("isin " + tag, bt.isin(a, b))
        put("partition " + tag, bt.partition(a, [n // 2]))
        put("partition first last " + tag, bt.partition(a, [0, n - 1]))
        put("argmax " + tag, int(bt.argmax(a)))
        put("argmin " + tag, int(bt.argmin(a)))
        idx = bt.array(np.concatenate([rng.integers(-n, n, n), [-1.0, -n, np.nan, 0.5, n - 0.5]]))
        put("take " + tag, a.take(idx, None))
        put("take columns " + tag, bt.array(np.stack([x, -x, x + 1.0])).take(idx, 1))
        for f in ("floor", "ceil", "trunc", "fix", "rint", "sin", "sqrt", "square", "exp", "expm1", "log", "log1p",
                  "log2", "log10", "tanh", "sinh", "cosh", "cbrt"):
            put(f + " " + tag, getattr(bt, f)(a))
        put("clip " + tag, bt.clip(a, -2.0, 8.0))
        put("clip nan bound " + tag, bt.clip(a, float("nan"), 8.0))
        for op in ("add", "subtract", "multiply", "divide", "maximum", "minimum", "less", "equal"):
            put(op + " " + tag, getattr(bt, op)(a, b), any_nan=True)
            put(op + " number " + tag, getattr(bt, op)(a, bt.array(2.5)))
            put(op + " number first " + tag, getattr(bt, op)(bt.array(-0.0), a))
        put("compress " + tag, bt.compress(b, a))
        put("packbits " + tag, bt.packbits(a))
        if n % 2 == 1 and n > 8:
            m = bt.array(x.reshape(-1, 1) * np.ones(6))
            put("transposed copy " + tag, m.T.flatten())
            put("add transposed " + tag, m.T + bt.array(np.ones((6, n))), any_nan=True)
for n in (3, 37, 1001):
    dims = (7, 11)
    coords = [bt.array(rng.integers(-2, 13, n).astype(float)) for _ in dims]
    put("ravel_multi_index clip", bt.ravel_multi_index(coords, dims, mode="clip"))
for n in (1, 3, 8, 9, 17, 33, 65, 257, 1000, 4099, 70001):
    for kind in ("ints", "floats", "specials"):
        x = data(n, kind)
        a, b = bt.array(x), bt.array(data(n, kind))
        tag = f"{kind}"
        for f in ("sum", "mean", "var", "max", "min", "ptp", "nansum", "nanmax"):
            put(f + " " + tag, getattr(bt, f)(a), any_nan=True)
        # var, std and cov give the same NaN at every level, also from NaN of several kinds
        put("var bits " + tag, bt.var(a))
        put("std bits " + tag, bt.std(a))
        if n >= 16:
            for rows in (3, 12, 16):
                m = bt.array(np.resize(x, (rows, n // 4)))
                put(f"cov bits {rows} " + tag, bt.cov(m))
                put(f"cov columns bits {rows} " + tag, bt.cov(m.T, False))
        if n % 4 == 1 and n > 8:
            m = bt.array(x[: n - n % 4].reshape(4, -1))
            for ax in (0, 1):
                put(f"sum axis {ax} " + tag, bt.sum(m, axis=ax), any_nan=True)
                put(f"max axis {ax} " + tag, bt.max(m, axis=ax), any_nan=True)
                put(f"argmax axis {ax} " + tag, bt.argmax_axis(m, ax))
            put("cov " + tag, bt.cov(m), any_nan=True)
        put("where " + tag, bt.where(bt.array(data(n, "ints")), a, b))
        put("select " + tag, bt.select_rs([a, b], [b, a], 7.0))
        put("putmask " + tag, (lambda t: (bt.putmask(t, b, a), t)[1])(bt.array(x)))
        put("count_nonzero " + tag, bt.count_nonzero(a))
        put("allclose " + tag, bt.allclose(a, b, 1e-5, 1e-8))
        put("isnan " + tag, bt.isnan(a))
        put("flip " + tag, bt.flip(a))
        if n > 1:
            put("step two " + tag, bt.array(x[: n - n % 2].reshape(-1, 2)).T.flatten())
        put("nan_to_num " + tag, bt.nan_to_num(a))
        if n > 1:
            put("diff " + tag, bt.diff(a), any_nan=True)
            put("gradient " + tag, bt.gradient(a), any_nan=True)
        put("polyval " + tag, bt.polyval_rs(bt.array(x[:9]), b), any_nan=True)
        put("convolve " + tag, bt.convolve(a, bt.array(x[:37])), any_nan=True)
        put("magnitude " + tag, abs(bt.array((x + 1j * data(n, kind)).tolist())))
        if kind == "ints":
            put("bincount " + tag, bt.bincount(bt.array(np.abs(x))))
            put("bincount weighted " + tag, bt.bincount_weighted(bt.array(np.abs(x)), b), any_nan=True)
        put("digitize " + tag, bt.digitize(a, bt.array(np.sort(data(17, "floats")))))
        put("histogram " + tag, bt.histogram(a, 10, (-1e3, 1e3))[0])
        put("fft " + tag, bt.py_fft_ndarray(bt.array((x + 1j * data(n, kind)).tolist())), any_nan=True)
        put("rfft " + tag, bt.py_rfft_ndarray(a), any_nan=True)
# Extremes of data made of ties: which of +0.0 and -0.0 comes out of max, min and ptp depends on
# which lane met which element, and the lanes must be the same at every level.
ties = np.concatenate([[0.0, -0.0] * 3, [np.nan, -np.inf, np.inf], special])
for n in (1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 63, 65, 129, 513, 1031):
    for kind in range(3):
        x = rng.choice(ties[: (6, 8, ties.size)[kind]], n)
        a = bt.array(x)
        tag = f"ties {kind}"
        for f in ("max", "min", "ptp", "argmax", "argmin"):
            put(f + " " + tag, getattr(bt, f)(a))
        if n >= 16 and n % 4 == 0:
            m = bt.array(x.reshape(4, -1))
            for ax in (0, 1):
                put(f"max axis {ax} " + tag, bt.max(m, axis=ax))
                put(f"argmin axis {ax} " + tag, bt.argmin_axis(m, ax))
# NaN of both signs with infinities: the squares of var and std meet NaN of several kinds.
mixed = np.array([1.0, 2.5, -3.0, np.inf, -np.inf, np.nan, -np.nan])
for t in range(300):
    x = rng.choice(mixed, int(rng.integers(1, 70)), p=[0.3, 0.3, 0.28, 0.03, 0.03, 0.03, 0.03])
    put("var mixed NaN", bt.var(bt.array(x)))
    put("std mixed NaN", bt.std(bt.array(x)))
# Assignment through lists and masks on row-major and column-major targets: tiles turned by the
# tile kernel, masked fills along the storage.
for n in (9, 33, 257):
    x = data(n * 70, "specials").reshape(n, 70)
    rows = bt.array(rng.integers(0, n, n // 2).astype(float))
    cols = bt.array(np.sort(rng.choice(70, 30, replace=False)).astype(float))
    mask = bt.array((rng.random(x.shape) < 0.5).astype(float))
    by_rows, by_cols = bt.array(data(n // 2 * 70, "specials")), bt.array(data(n * 30, "specials"))
    for t in (bt.array(x), bt.array(x.T.copy()).T):
        bt.setitem_multi(t, (rows,), t.shape, by_rows)
        bt.setitem_multi(t, (slice(None), cols), t.shape, by_cols)
        bt.setitem_multi(t, (mask,), t.shape, -0.0)
        put("setitem_multi", t)
g = bt.random.Generator(2024)
for n in (1, 7, 64, 129, 4097, 100003):
    put("random", g.random(size=n))
    put("normal", g.normal(size=n))
    put("integers", g.integers(0, 1000, size=n))
    put("integers wide", g.integers(-(2**40), 2**41, size=n))
bt.random.seed(99)
put("rand", bt.random.rand(5000))
print(json.dumps({k: h.hexdigest() for k, h in out.items()}))
'''


def run_battery(level):
    env = {k: v for k, v in os.environ.items() if k != "BRONTEL_VECTOR_LEVEL"}
    if level is not None:
        env["BRONTEL_VECTOR_LEVEL"] = level
    r = run_python(BATTERY, env=env)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


@pytest.fixture(scope="module")
def uncapped():
    return run_battery(None)


@pytest.mark.parametrize("level", LEVELS)
def test_every_level_gives_the_same_bits(level, uncapped):
    got = run_battery(level)
    assert got.keys() == uncapped.keys()
    assert [k for k in got if got[k] != uncapped[k]] == []


# A preloaded getenv that reports every read of the level's variable with the reading thread.
GETENV_SPY = r'''
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
char* getenv(const char* name) {
    static char* (*real)(const char*) = 0;
    if (!real) real = (char* (*)(const char*))dlsym(RTLD_NEXT, "getenv");
    if (name && strcmp(name, "BRONTEL_VECTOR_LEVEL") == 0) {
        char line[64];
        int n = snprintf(line, sizeof line, "read %d\n", (int)gettid());
        if (write(2, line, n) < 0) {}
    }
    return real(name);
}
'''


def test_the_variable_is_read_once_while_importing_on_the_importing_thread(tmp_path):
    spy = tmp_path / "getenv_spy.so"
    cc = os.environ.get("CC", "gcc")
    src = tmp_path / "getenv_spy.c"
    src.write_text(GETENV_SPY)
    try:
        built = subprocess.run([cc, "-shared", "-fPIC", "-O1", str(src), "-o", str(spy), "-ldl"],
                               capture_output=True, text=True)
    except OSError:
        pytest.skip("no C compiler")
    assert built.returncode == 0, built.stderr
    code = r'''
import os, sys, threading
sys.stderr.write("importing %d\n" % threading.get_native_id()); sys.stderr.flush()
import brontel as bt
sys.stderr.write("imported\n"); sys.stderr.flush()
os.environ["BRONTEL_VECTOR_LEVEL"] = "baseline"
bt.set_num_threads(4)
x = bt.array([float(i % 7) for i in range(1 << 19)])
m = bt.reshape(x, (1 << 17, 4))
for _ in range(3):
    bt.add(x, x); bt.floor(x); bt.sort(x); bt.argmax(x); bt.subtract(m, bt.array([1.0, 2.0, 3.0, 4.0]))
print(bt.sum(x))
'''
    env = {k: v for k, v in child_env().items() if k != "BRONTEL_VECTOR_LEVEL"}
    env["LD_PRELOAD"] = " ".join(p for p in (env.get("LD_PRELOAD", ""), str(spy)) if p)
    r = run_python(code, env=env)
    assert r.returncode == 0, r.stderr
    lines = [l for l in r.stderr.splitlines() if l.startswith(("importing", "imported", "read "))]
    importer = lines[0].split()[1]
    assert lines == [f"importing {importer}", f"read {importer}", "imported"], lines
