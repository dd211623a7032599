"""Build check: no per-level wrapper calls its body.

`at_level_avx2<&name_body>` and its siblings each hold a copy of `name_body` compiled for their
level, which they get only when the body is inlined into them. A body the compiler keeps out of
line runs its one baseline copy at every level, with the same bits, so no test can see it; this
check reads the built module's code instead and fails when a wrapper calls its own body.

    python3 check_level_bodies.py OBJDUMP MODULE
"""
import re
import subprocess
import sys

HEADER = re.compile(r"^[0-9a-f]+ <(.*)>:$")
CALL = re.compile(r"\s(?:call|jmp)q?\s+[0-9a-f]+ <(.*)>$")
WRAPPER = "brontel::at_level_"


def strip_suffixes(name):
    """The function's name without the compiler's clone and linker suffixes."""
    name = re.sub(r"(\s*\[clone [^\]]*\])+$", "", name)
    name = re.sub(r"@plt$", "", name)
    return re.sub(r"\+0x[0-9a-f]+$", "", name)


def body_of(wrapper):
    """The body named by a wrapper's first template argument: `<&(void ns::f_body<T>(...)), ...`
    for a template, `<&ns::f_body, ...` for a plain function."""
    open_at = wrapper.find("<&", wrapper.find(WRAPPER))
    if open_at < 0:
        return None
    start = open_at + 2
    if wrapper.startswith("(", start):
        start += 1
    depth = 0
    for i in range(start, len(wrapper)):
        c = wrapper[i]
        if c in "(<":
            depth += 1
        elif c in ")>" and depth > 0:
            depth -= 1
        elif depth == 0 and c in ",)>":
            return wrapper[start:i]
    return None


def calls_body(target, body):
    """Whether a call's target is the body (a plain function's name comes without its parameters)."""
    target = strip_suffixes(target)
    return target == body or target.startswith(body + "(")


def main(objdump, module):
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", module], capture_output=True, text=True,
                          check=True).stdout
    wrappers = 0
    faults = []
    body = None
    current = None
    for line in text.splitlines():
        m = HEADER.match(line)
        if m:
            current = m.group(1)
            body = body_of(current) if WRAPPER in current else None
            if body is not None:
                wrappers += 1
            continue
        if body is None:
            continue
        c = CALL.search(line)
        if c and calls_body(c.group(1), body):
            faults.append(f"{current}\n    calls {c.group(1)}")
    if faults:
        print("per-level wrappers calling their body out of line (mark the body [[gnu::always_inline]]):",
              file=sys.stderr)
        for f in sorted(set(faults)):
            print("  " + f, file=sys.stderr)
        return 1
    if wrappers == 0:
        print(f"check_level_bodies: no per-level wrapper found in {module} (stripped?)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
