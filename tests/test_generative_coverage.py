"""Every docs/reference.md entry that names a NumPy counterpart is drawn by a generative
comparison (tests/test_generative*.py) or sits in NOT_COMPARED with its reason; every declared
difference names a docs/porting.md section whose examples run, and states what brontel gives."""

import re

import pytest

import test_generative as elementwise
import test_generative_arrays as arrays_
import test_generative_numeric as numeric
import test_generative_random_io as random_io
from porting_links import DOCS, is_pending, link_fault

# The entries whose NumPy counterpart gives nothing to compare a drawn result with
NOT_COMPARED = {
    "ndarray.__release_buffer__": "ends a buffer export (Python 3.12 and later); memoryview's release runs it, "
                                  "and ndarray.__buffer__ is drawn",
    "ndarray.__repr__": "text in brontel's own layout (the kalvani.ndarray wrapper, 8 decimals); test_formatting.py",
    "ndarray.__str__": "text in brontel's own layout; test_formatting.py",
    "ArrayFlags.__repr__": "the seven flags in brontel's own text; NumPy prints six, in another case",
    "ArrayFlags.__str__": "the same text as ArrayFlags.__repr__",
    "_format_float_repr": "text of brontel's printer, not NumPy's; test_formatting.py",
    "_format_float_str": "text of brontel's printer; test_formatting.py",
    "_format_int_repr": "text of brontel's printer; test_formatting.py",
    "_format_int_str": "text of brontel's printer; test_formatting.py",
    "_format_int_val_repr": "text of brontel's printer; test_formatting.py",
    "_format_complex_repr": "text of brontel's printer; test_formatting.py",
    "_format_complex_str": "text of brontel's printer; test_formatting.py",
}

TABLES = {
    "test_generative.py": [f for fns, _ in elementwise.FAMILIES.values() for f in fns],
    "test_generative_arrays.py": arrays_.OBJECT + arrays_.CONSTRUCTION + arrays_.INDEXING + arrays_.MANIPULATION,
    "test_generative_numeric.py": numeric.TABLE,
    "test_generative_random_io.py": random_io.RANDOM + random_io.STREAMS + random_io.FILES,
}
def pending(module):
    """A file's declarations of behaviour under change and of faults found (none once they are gone)."""
    return getattr(module, "TODAY", []) + getattr(module, "FAULTS", [])


DECLARATIONS = {
    "test_generative.py": (elementwise.DECLARED, elementwise.PENDING),
    "test_generative_arrays.py": (arrays_.DECLARED, pending(arrays_)),
    "test_generative_numeric.py": (numeric.DECLARED, pending(numeric)),
    "test_generative_random_io.py": (random_io.DECLARED, pending(random_io)),
}


def reference_entries_with_numpy():
    """The reference.md entries whose NumPy column names something (not "none", not empty)."""
    names = []
    for line in (DOCS / "reference.md").read_text(encoding="utf-8").splitlines():
        if not line.startswith("| `"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[-1] and not cells[-1].lower().startswith("none"):
            names.append(re.match(r"`([\w.]+)", cells[0]).group(1))
    return names


def drawn_names():
    return {fn.name.split("/")[0] for table in TABLES.values() for fn in table}


def test_every_entry_with_a_numpy_counterpart_is_drawn_or_has_a_reason():
    entries = set(reference_entries_with_numpy())
    drawn = drawn_names()
    assert sorted(entries - drawn - set(NOT_COMPARED)) == [], "neither drawn nor in NOT_COMPARED"
    assert sorted(set(NOT_COMPARED) & drawn) == [], "drawn and in NOT_COMPARED"
    assert sorted(set(NOT_COMPARED) - entries) == [], "in NOT_COMPARED but not a reference entry"
    assert sorted(drawn - entries) == [], "drawn under a name the reference does not have"


@pytest.mark.parametrize("file", sorted(DECLARATIONS))
def test_declarations_name_their_sections_and_drawn_functions(file):
    declared, today = DECLARATIONS[file]
    names = {fn.name for fn in TABLES[file]} | {fn.name.split("/")[0] for fn in TABLES[file]}
    assert [(d.what, f) for d in declared if (f := link_fault(d.doc)) is not None] == []
    assert [d.what for d in today if not is_pending(d.doc)] == []
    assert sorted({(d.what, n) for d in declared + today for n in d.names if n not in names}) == []


@pytest.mark.parametrize("file", sorted(DECLARATIONS))
def test_declarations_state_what_brontel_gives(file):
    # A model that returns None would allow any outcome: none does.
    declared, pending_ = DECLARATIONS[file]
    assert sorted(d.what for d in declared + pending_ if allows_anything(d)) == []


def allows_anything(d):
    if d.model is None:
        return True
    try:
        return d.model(None) is None
    except Exception:  # a model that reads its case
        return False
