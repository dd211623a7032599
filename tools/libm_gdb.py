"""Reading the loaded C library through gdb, for the tools that write the vector maps' tables:
a small program that calls the functions is built and stopped at main, so that libm.so.6 is
loaded, and gdb reads its code and memory (the library's debugging symbols name its tables)."""
import contextlib
import os
import struct
import subprocess
import tempfile


@contextlib.contextmanager
def probe_program(source):
    """The path of `source` (C calling the functions read) built against libm, for the scope."""
    with tempfile.TemporaryDirectory() as d:
        c, prog = os.path.join(d, "t.c"), os.path.join(d, "t")
        with open(c, "w") as f:
            f.write(source)
        subprocess.run(["gcc", "-O1", c, "-o", prog, "-lm"], check=True)
        yield prog


def gdb(prog, *cmds):
    """gdb's output for `cmds`, run with `prog` stopped at main."""
    args = ["gdb", "-batch", "-ex", "break main", "-ex", "run"]
    for c in cmds:
        args += ["-ex", c]
    return subprocess.run(args + [prog], capture_output=True, text=True, check=True).stdout


def words(prog, addr, n):
    """The n 64-bit words at `addr` (an address or a symbol expression)."""
    vals = []
    for line in gdb(prog, f"x/{n}gx {addr}").splitlines():
        if line.startswith("0x") and ":" in line:
            vals += [int(w, 16) for w in line.split(":", 1)[1].split()]
    assert len(vals) == n, (addr, len(vals))
    return vals


def f64(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]
