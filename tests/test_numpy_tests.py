"""The adapter that runs NumPy's own test modules through brontel (tools/numpy_tests.py).

The whole run takes minutes and is not part of the suite; one quick module runs here with --check,
and every explanation in its table must name a heading that docs/porting.md has.
"""

import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))

from numpy_tests_known import KNOWN  # noqa: E402


def test_known_names_porting_headings():
    headings = {line[4:].strip() for line in (ROOT / "docs" / "porting.md").read_text().splitlines()
                if line.startswith("### ")}
    headings |= {"NumPy idioms and what to write instead"}
    missing = []
    for key, why in KNOWN.items():
        if why.startswith("fault:"):
            continue
        m = re.fullmatch(r"porting\.md: (.+?)( \(.*\))?", why)
        if m is None or m.group(1) not in headings:
            missing.append((key, why))
    assert missing == []


def test_one_module_is_explained():
    run = subprocess.run([sys.executable, str(ROOT / "tools" / "numpy_tests.py"), "twodim_base", "--check"],
                         capture_output=True, text=True, timeout=120, cwd=ROOT)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "brontel: " + str(ROOT) in run.stdout
    counts = re.search(r"^twodim_base\s+(\d+)", run.stdout, re.M)
    assert counts and int(counts.group(1)) > 0, run.stdout
