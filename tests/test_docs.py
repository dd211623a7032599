"""The documentation pages stay true to the build.

Every ``>>>`` example of docs/porting.md runs as a doctest, and docs/reference.md has one line for
each name the module registers (and no line for a name it does not).
"""

import re
import sys

import brontel as bt
from porting_links import DOCS, README, failing_examples, page_doctest

def run_examples(path, tmp_path):
    test = page_doctest(path)
    assert test.examples, f"{path.name} has no examples"
    # An exception's notes follow its message in a traceback, and the doctest of Python 3.11.2 (Debian
    # 12's) matches only the last of those lines: an example shows notes by printing them.
    noted = [ex.lineno + 1 for ex in test.examples if ex.exc_msg and ex.exc_msg.count("\n") > 1]
    assert noted == [], f"{path.name}: expected exceptions of more than one line at lines {noted}"
    failures = []
    assert failing_examples(test, tmp_path, failures.append) == [], "".join(failures)


def test_porting_examples_run(tmp_path):
    run_examples(DOCS / "porting.md", tmp_path)


def test_readme_first_program_runs(tmp_path):
    run_examples(README, tmp_path)


def test_readme_links_the_pages():
    text = README.read_text(encoding="utf-8")
    assert "docs/porting.md" in text and "docs/reference.md" in text


def test_ci_runs_the_readme_commands_as_written():
    # The two commands make their own virtual environment, so they run where the system's Python
    # refuses to install outside one; CI runs the test command exactly as the README prints it.
    commands = [line.strip() for line in README.read_text(encoding="utf-8").splitlines()
                if line.startswith("    python3 -m venv .venv && ")]
    assert len(commands) == 2 and all(".venv/bin/python -m pip install" in c for c in commands)
    ci = (DOCS.parent / ".ci" / "run").read_text(encoding="utf-8").splitlines()
    assert commands[1] in ci


# The dunders a class defines itself are the ones a user reaches through syntax or protocols; the
# rest (__init_subclass__, __sizeof__, ...) come from object. __slotnames__ is copyreg's cache,
# left on a class by a pickling attempt.
OWN_DUNDER_SKIP = {"__doc__", "__module__", "__new__", "__slotnames__"}
# From Python 3.12 on, the interpreter gives every type that exports buffers these two methods.
LATER_INTERPRETER_DUNDERS = {"ndarray.__buffer__", "ndarray.__release_buffer__"}


def public(names):
    return {n for n in names if not n.startswith("__")}


def own_dunders(cls):
    return {n for n in vars(cls) if n.startswith("__") and n not in OWN_DUNDER_SKIP}


def registered_names():
    names = public(dir(bt)) - {"linalg", "random"}
    names |= {f"linalg.{n}" for n in public(dir(bt.linalg))}
    names |= {f"random.{n}" for n in public(dir(bt.random))}
    flags = type(bt.ones([1]).flags)
    for prefix, cls in (("ndarray", bt.ndarray), ("Generator", bt.random.Generator),
                        ("RandomState", bt.random.RandomState), ("ArrayFlags", flags),
                        ("ndarray_iter", bt.ndarray_iter), ("parallel_context", bt.parallel_context)):
        members = (public(dir(cls)) - public(dir(object))) | own_dunders(cls)
        names |= {f"{prefix}.{n}" for n in members}
    return names


def documented_names():
    rows = re.findall(r"^\| `([^`]+)`", (DOCS / "reference.md").read_text(encoding="utf-8"), re.M)
    return [re.match(r"[\w.]+", row).group(0) for row in rows]


def test_reference_covers_every_registered_name():
    documented = documented_names()
    duplicates = sorted({n for n in documented if documented.count(n) > 1})
    assert not duplicates, f"documented twice: {duplicates}"
    registered = registered_names()
    assert sorted(registered - set(documented)) == [], "registered but not documented"
    absent_here = LATER_INTERPRETER_DUNDERS if sys.version_info < (3, 12) else set()
    assert sorted(set(documented) - registered - absent_here) == [], "documented but not registered"


def resolve(name):
    head, _, rest = name.partition(".")
    roots = {"linalg": bt.linalg, "random": bt.random, "Generator": bt.random.Generator,
             "RandomState": bt.random.RandomState}
    obj = roots.get(head, None) if rest else None
    if obj is None:
        obj = getattr(bt, head)
    for part in rest.split(".") if rest else []:
        obj = getattr(obj, part)
    return obj


def test_reference_signatures_match_the_registered_ones():
    text = (DOCS / "reference.md").read_text(encoding="utf-8")
    wrong = []
    for cell in re.findall(r"^\| `([^`]+)`", text, re.M):
        name = re.match(r"[\w.]+", cell).group(0)
        if name.startswith("ArrayFlags.") or name.split(".")[-1].startswith("__"):
            continue
        signature = getattr(resolve(name), "__text_signature__", None)
        if signature is None:
            continue
        params = re.sub(r"^\(\$\w+,? ?", "(", signature)
        if cell != name + params:
            wrong.append((cell, name + params))
    assert wrong == []
