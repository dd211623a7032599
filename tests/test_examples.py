"""Every script of examples/ runs to its end and prints what it shows, importing the module under
test."""
import pathlib

import pytest

from conftest import ROOT, run_python

EXAMPLES = sorted((ROOT / "examples").glob("*.py"))


@pytest.mark.parametrize("path", EXAMPLES, ids=[p.name for p in EXAMPLES])
def test_example_runs(path: pathlib.Path):
    r = run_python(path.read_text(), cwd=path.parent)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip(), "the example printed nothing"
    assert "Traceback" not in r.stderr


def test_examples_are_there():
    assert {p.name for p in EXAMPLES} >= {"demo.py", "indexing.py", "files.py", "random_numbers.py",
                                          "linear_algebra.py", "numpy_exchange.py"}
