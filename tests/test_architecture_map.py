"""docs/architecture.md is the map of src/: every path it names exists, every file of src/ is named
in it, and the includes of src/ run down its layers but for the exceptions it declares.

A path is a backticked name with a folder (`core/record/axis.h`, `src/indexing/`) or with a
source suffix (`axis.h`, `stop.*`: a stem and any suffix; `*` matches as in a glob). Names are looked up first in the folder
of the part of the map they stand in (a `### src/...` heading, or an entry `- \\`src/<folder>/...` and its
sub-items), then in the folder above (a sibling part of the core), from src/, from the repository's root
and from tests/. A file of src/ counts as named
when one of these names leads to it."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
MAP = ROOT / "docs" / "architecture.md"
SUFFIXES = (".h", ".cpp", ".def", ".py", ".md", ".txt", ".*")
# The layers of src/, top first: a file includes only files of its own layer or of one below.
# The subsystems (every other folder of src/) form one layer between the module and the core.
CORE_LAYERS = ("binding", "walk", "record", "stop", "errors", "numerics")
# The includes that run up, each declared in architecture.md ("Include exceptions").
DECLARED_UP = {("core/record/move.cpp", "core/walk/walk.h")}
# Names of files outside the repository that the map mentions: the build's own folder and a header
# of the OpenBLAS package.
OUTSIDE = {"CMakeFiles/", "openblas_config.h"}


def source_files():
    return sorted(p for p in SRC.rglob("*") if p.is_file() and p.suffix in (".h", ".cpp", ".def"))


def named_paths():
    """(line number, name, the folder it stands in) of every path the map names."""
    context, entry_context = None, False
    for number, line in enumerate(MAP.read_text(encoding="utf-8").splitlines(), 1):
        heading = re.match(r"#+\s+(\S+)", line)
        entry = re.match(r"- `(src/\w+/)", line)
        if heading:
            context, entry_context = (ROOT / heading.group(1) if heading.group(1).startswith("src/") else None), False
        elif entry:
            context, entry_context = ROOT / entry.group(1), True
        elif entry_context and re.match(r"\S", line) and not line.startswith("- "):
            context, entry_context = None, False  # a paragraph after a subsystem's entry
        for name in re.findall(r"`([^`\s]+)`", line):
            if name.startswith(("/", "build/")) or "<" in name or "**" in name or "(" in name or name in OUTSIDE:
                continue
            if "/" in name or name.endswith(SUFFIXES):
                yield number, name, context


def resolve(name, context):
    """The files (or the folder) a name leads to, looked up from its context, the context's own
    folder (a sibling part of the core), src/, the root and tests/."""
    bases = (context, context.parent if context and context.parent != ROOT else None, SRC, ROOT, ROOT / "tests")
    for base in bases:
        if base is None:
            continue
        if "*" in name:
            found = [p for p in base.glob(name) if p.is_file()]
            if found:
                return found
        elif (base / name).exists():
            return [base / name]
    return []


def test_every_named_path_exists():
    missing = [f"line {n}: {name}" for n, name, context in named_paths() if not resolve(name, context)]
    assert not missing, "architecture.md names paths that do not exist:\n" + "\n".join(missing)


def test_every_source_file_is_named():
    named = {p.resolve() for _, name, context in named_paths() for p in resolve(name, context)}
    unnamed = [str(p.relative_to(SRC)) for p in source_files() if p.resolve() not in named]
    assert not unnamed, "files of src/ that architecture.md does not name:\n" + "\n".join(unnamed)


def layer(rel):
    top, *rest = rel.split("/")
    if top == "module":
        return 0
    if top == "core":
        return 2 + CORE_LAYERS.index(rest[0])
    return 1


def test_includes_run_down():
    up = set()
    for path in source_files():
        rel = path.relative_to(SRC).as_posix()
        for inc in re.findall(r'^\s*#\s*include\s+"([^"]+)"', path.read_text(encoding="utf-8"), re.M):
            if (SRC / inc).is_file() and layer(inc) < layer(rel):
                up.add((rel, inc))
    assert up == DECLARED_UP, f"includes that run up: {sorted(up - DECLARED_UP)}; declared but gone: {sorted(DECLARED_UP - up)}"


def test_declared_exceptions_are_in_the_map():
    text = MAP.read_text(encoding="utf-8")
    section = text[text.index("Include exceptions"):]
    for rel, inc in DECLARED_UP:
        assert f"`{rel}`" in section and f"`{inc}`" in section, (rel, inc)
