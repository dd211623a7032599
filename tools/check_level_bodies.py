"""Build check: the code compiled for a vector level calls none of the module's functions out of line.

`at_level_avx2<&name_body>` and its siblings each hold a copy of `name_body` compiled for their
level, which they get only when the body, and every helper of the module that it uses, is inlined
into them. A helper the compiler keeps out of line runs its one baseline copy at every level, with
the same bits, so no test can see it, yet a loop that should run on vector instructions runs ten
times slower. This check reads the built module's code instead and fails when an AVX2 or AVX-512
wrapper, or a hand-written kernel of those levels (a function of the module named `..._avx2` or
`..._avx512`), calls a function of the module (namespace brontel) other than those of `ALLOWED`.
Calls out of the module (the C and C++ libraries) are the compiler's to make.

    python3 check_level_bodies.py OBJDUMP MODULE
"""
import re
import subprocess
import sys

HEADER = re.compile(r"^[0-9a-f]+ <(.*)>:$")
CALL = re.compile(r"\s(?:call|jmp)q?\s+[0-9a-f]+ <(.*)>$")
WRAPPERS = ("brontel::at_level_avx2<", "brontel::at_level_avx512<")
KERNEL_SUFFIXES = ("_avx2", "_avx512")

# Deliberate calls from code of a wider level into the module, by the callee's qualified name (no
# template arguments or parameters).
ALLOWED = {
    # The correctly rounded cube root: a scalar routine of its own, the same at every level.
    "brontel::math::cbrt_correctly_rounded",
    # The plain gather that the AVX-512 take falls back on for an axis of 2**53 elements or more.
    "brontel::indexing::{anon}::gather_block_wise",
    # The vector sort's recursion, compiled under its file's target pragma: the caller's level.
    "brontel::sorting::vsort::{anon}::sort_range",
    # The stop flag's question to the signal handlers, at most every 20 ms (core/stop/stop.h).
    "brontel::pool::detail::poll",
}


def strip_suffixes(name):
    """The function's name without the compiler's clone and linker suffixes or an offset into it."""
    name = re.sub(r"\+0x[0-9a-f]+$", "", name)
    name = re.sub(r"@plt$", "", name)
    return re.sub(r"(\s*\[clone [^\]]*\])+$", "", name)


def qualified_name(signature):
    """`ns::f` of a demangled signature: no return type, template arguments or parameters."""
    s = strip_suffixes(signature).replace("(anonymous namespace)", "{anon}")
    if s.startswith("decltype(auto) "):
        s = s[len("decltype(auto) "):]
    depth = 0
    head = []
    for c in s:
        if c in "<(":
            if c == "(" and depth == 0:
                break
            depth += 1
        elif c in ">)":
            depth -= 1
        elif depth == 0:
            head.append(c)
    words = "".join(head).split()
    return words[-1] if words else ""


def checked(signature):
    """Whether a function is code compiled for a wider level: a wrapper, or a kernel named for it."""
    if any(w in signature for w in WRAPPERS):
        return True
    name = qualified_name(signature)
    return name.startswith("brontel::") and name.endswith(KERNEL_SUFFIXES)


def faults_in(listing):
    """The out-of-line calls into the module made by the checked functions of an `objdump -d -C`
    listing, as texts; and the number of checked functions."""
    faults = []
    functions = 0
    current = None
    for line in listing.splitlines():
        m = HEADER.match(line)
        if m:
            current = m.group(1) if checked(m.group(1)) else None
            functions += current is not None
            continue
        if current is None:
            continue
        c = CALL.search(line)
        if not c:
            continue
        target = strip_suffixes(c.group(1))
        if target == strip_suffixes(current):  # a jump inside the function or into its cold part
            continue
        name = qualified_name(target)
        if name.startswith("brontel::") and name not in ALLOWED:
            faults.append(f"{current}\n    calls {c.group(1)}")
    return sorted(set(faults)), functions


def main(objdump, module):
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", module], capture_output=True, text=True,
                          check=True).stdout
    faults, functions = faults_in(text)
    if faults:
        print("code of a wider vector level calling the module out of line (mark the callee "
              "[[gnu::always_inline]], or name a deliberate call in tools/check_level_bodies.py):", file=sys.stderr)
        for f in faults:
            print("  " + f, file=sys.stderr)
        return 1
    if functions == 0:
        print(f"check_level_bodies: no per-level code found in {module} (stripped?)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
