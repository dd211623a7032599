"""How code chooses among the vector levels: only through the two forms of core/numerics/vector_level.h
(a body compiled per level, or a per-level table), and the hand-written kernels chosen from
tables give NumPy's results at every level."""
import pathlib
import re

import pytest

from conftest import ROOT, child_env, core_file, run_python

LEVELS = ["baseline", "avx2", "avx512"]

# Outside the level definitions, code neither asks which level is in force nor names a level:
# it calls at_vector_level<&body>(...) or picks from a PerLevel table.
OWN_CHOICE = re.compile(r"\bvector_level\s*\(|\bg_vector_level\b|\bVectorLevel\s*::|__builtin_cpu_supports|"
                        r"\btarget_clones\b")


def code_without_comments(text):
    """C++ source with its comments and string literals blanked (line numbers kept)."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def test_levels_are_chosen_only_through_the_two_forms():
    src = ROOT / "src"
    definitions = core_file("vector_level.h")
    found = []
    for path in sorted([*src.rglob("*.cpp"), *src.rglob("*.h")]):
        if path == definitions:
            continue
        code = code_without_comments(path.read_text())
        for number, line in enumerate(code.splitlines(), 1):
            if OWN_CHOICE.search(line):
                found.append(f"{path.relative_to(ROOT)}:{number}: {line.strip()}")
    assert found == []


def test_the_comment_stripper_keeps_code_and_drops_comments():
    text = 'a = vector_level(); // vector_level()\n/* VectorLevel::avx2\n */ s = "VectorLevel::x";\n'
    code = code_without_comments(text)
    assert code.count("\n") == text.count("\n")
    assert [bool(OWN_CHOICE.search(l)) for l in code.splitlines()] == [True, False, False]


# The kernels written per level by hand: compress, packbits, the step-2 fill, ravel_multi_index,
# the flat take, the transposing tiles and the long copies of the element mover, checked against
# NumPy on lengths around every vector width.
CHECKS = r'''
import numpy as np
import brontel as bt

rng = np.random.default_rng(5)
special = np.array([np.nan, -np.nan, np.inf, -np.inf, 0.0, -0.0, 5e-324, 1.0])

def same(got, want, what):
    g = np.asarray(got.tolist(), dtype=float)
    w = np.asarray(want, dtype=float)
    assert g.shape == w.shape and g.tobytes() == w.tobytes(), what

for n in (0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 255, 256, 257, 1001):
    x = rng.choice(special, n) * rng.integers(1, 4, n)
    c = rng.choice(special, n)
    same(bt.compress(bt.array(c), bt.array(x)), np.compress(c != 0, x), f"compress {n}")
    same(bt.packbits(bt.array(x)), np.packbits(x != 0), f"packbits {n}")
    same(bt.packbits(bt.array(x), "little"), np.packbits(x != 0, bitorder="little"), f"packbits little {n}")
    if n >= 4:
        # A permuted array is read in runs of its last length (8, 12, 5), each packed on its own.
        for k in (8, 12, 5):
            m = rng.choice(special, (3, 5, k))
            got = bt.packbits(bt.transpose_axes(bt.array(m), [1, 0, 2]))
            same(got, np.packbits(m.transpose(1, 0, 2) != 0), f"packbits runs {n} {k}")
    for step in (2, -2):
        for start in (0, 1):
            a, y = bt.array(x), x.copy()
            a.__setitem_slice__(slice(start, None, step), 7.5)
            y[start::step] = 7.5
            same(a, y, f"fill step {step} from {start} of {n}")
    if n:
        # The integer part (NaN 0), counted from the end once when negative; outside: IndexError.
        idx = np.concatenate([rng.integers(-n, n, n), [np.nan, 0.5, -0.5, n - 0.5, -n, -n + 0.5]])
        rows = [0 if i != i else int(i) + n if int(i) < 0 else int(i) for i in idx]
        same(bt.array(x).take(bt.array(idx), None), x[rows], f"take {n}")
        for bad in (n, -n - 1, np.inf, -np.inf, 2.0**63):
            wrong = idx.copy()
            wrong[n // 2] = bad
            try:
                bt.array(x).take(bt.array(wrong), None)
                raise AssertionError(f"take {n}: index {bad} passed")
            except IndexError:
                pass
    dims = (7, 11)
    coords = [rng.integers(0, d, n).astype(float) for d in dims]
    for mode in ("raise", "clip"):
        got = bt.ravel_multi_index([bt.array(v) for v in coords], dims, mode)
        same(got, np.ravel_multi_index([v.astype(np.int64) for v in coords], dims), f"ravel {mode} {n}")
    if n:
        wrong = [v.copy() for v in coords]
        wrong[1][n // 2] = 11.0
        try:
            bt.ravel_multi_index([bt.array(v) for v in wrong], dims, "raise")
            raise AssertionError("an invalid coordinate passed")
        except ValueError:
            pass
        got = bt.ravel_multi_index([bt.array(v) for v in wrong], dims, "clip")
        same(got, np.ravel_multi_index([v.astype(np.int64) for v in wrong], dims, mode="clip"), f"ravel clip {n}")

for shape in ((5, 3), (17, 9), (64, 16), (67, 19), (130, 35), (300, 300)):
    m = rng.standard_normal(shape)
    b = bt.array(m)
    same(bt.transpose(b), m.T, f"transpose {shape}")
    same(bt.flatten(bt.transpose(b)), m.T.ravel(), f"flatten of transpose {shape}")
    same(bt.flip(b, 1), np.flip(m, 1), f"flip {shape}")
    same(b.copy(), m, f"copy {shape}")
print("ok")
'''


@pytest.mark.parametrize("level", LEVELS)
def test_hand_written_kernels_at_every_level(level):
    r = run_python(CHECKS, env=child_env(BRONTEL_VECTOR_LEVEL=level))
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "ok"
