"""Files and raw buffers: NPY and NPZ save and load, delimited text, bytes decoding. Files go to a
temporary folder removed at exit."""
import atexit
import os
import pickle
import shutil
import tempfile

import numpy as np

import brontel as bt

_DIR = tempfile.mkdtemp(prefix="bench_io_")
atexit.register(shutil.rmtree, _DIR, ignore_errors=True)


def _path(name):
    return os.path.join(_DIR, name)


def _load_all_npz(p):
    with np.load(p) as z:
        return [z[k] for k in z.files]


def lazy_cases():
    yield "save_npy (1e7)", lambda: bt.save_npy(p_ours, a), lambda: np.save(p_np, x)
    yield "load_npy (1e7)", lambda: bt.load_npy(p_ours), lambda: np.load(p_np)
    yield "savez_npz (3 x 1e6)", lambda: bt.savez_npz(z_ours, arrs, names), lambda: np.savez(z_np, a=xs[0], b=xs[1], c=xs[2])
    yield "load_npz (3 x 1e6)", lambda: bt.load_npz(z_ours), lambda: _load_all_npz(z_np)
    yield "save_text (1e5 x 3)", lambda: bt.save_text(t_ours, ta), lambda: np.savetxt(t_np, t)
    yield "load_text (1e5 x 3)", lambda: bt.load_text(t_ours), lambda: np.loadtxt(t_np)
    yield "bytes_to_floats (1e6)", lambda: bt.bytes_to_floats(raw), lambda: np.frombuffer(raw).copy()
    yield "from_buffer_typed <i4 (1e6)", lambda: bt.from_buffer_typed(raw4, "<i4", [10**6]), lambda: np.frombuffer(
        raw4, "<i4").astype(float)
    yield "pickle.loads (1e6)", lambda: pickle.loads(pk_ours), lambda: pickle.loads(pk_np)
    yield "pickle.dumps (1e6)", lambda: pickle.dumps(xs_ours[0]), lambda: pickle.dumps(xs[0])
    if (yield "data"):
        rng = np.random.default_rng(0)
        x = rng.standard_normal(10**7)
        a = bt.array(x)
        p_ours, p_np = _path("a.npy"), _path("b.npy")
        bt.save_npy(p_ours, a)
        np.save(p_np, x)
        xs = [rng.standard_normal(10**6) for _ in range(3)]
        arrs = [bt.array(v) for v in xs]
        names = ["a", "b", "c"]
        xs_ours = arrs
        pk_ours, pk_np = pickle.dumps(arrs[0]), pickle.dumps(xs[0])
        z_ours, z_np = _path("a.npz"), _path("b.npz")
        bt.savez_npz(z_ours, arrs, names)
        np.savez(z_np, a=xs[0], b=xs[1], c=xs[2])
        t = rng.standard_normal((10**5, 3))
        ta = bt.array(t)
        t_ours, t_np = _path("a.txt"), _path("b.txt")
        bt.save_text(t_ours, ta)
        np.savetxt(t_np, t)
        raw = rng.standard_normal(10**6).tobytes()
        raw4 = rng.integers(-(2**31), 2**31, 10**6, dtype=np.int32).tobytes()
