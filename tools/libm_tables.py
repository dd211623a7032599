"""Writes src/mathematics/libm_tables.h: the constants and tables of the C library's exp, log, log2,
log10, pow and tan,
read from the loaded libm.so.6 (GNU C library, with its debugging symbols) through gdb, and the
exp table checked against 2^(i/128) computed here to 60 digits.

    python3 tools/libm_tables.py > src/mathematics/libm_tables.h

Another library gives other tables or none: the module asks its probe set before it uses them
(vector_maps.cpp), so a header of another version costs speed, never bits.
"""
import ctypes
import decimal
import os
import struct
import subprocess
import sys
import tempfile

SRC = r'''
#include <math.h>
#include <stdio.h>
int main(void) { volatile double x = 1.5; printf("%a %a\n", exp(x), log(x)); return 0; }
'''


def dump(prog, symbol, words):
    out = subprocess.run(["gdb", "-batch", "-ex", "break main", "-ex", "run", "-ex", f"x/{words}gx &{symbol}", prog],
                         capture_output=True, text=True, check=True).stdout
    vals = []
    for line in out.splitlines():
        if line.startswith("0x") and ":" in line:
            vals += [int(w, 16) for w in line.split(":", 1)[1].split()]
    assert len(vals) == words, (symbol, len(vals))
    return vals


def log10_constants(prog):
    """log10's three factors, at the addresses its code loads them from: the multiplier of the
    exponent taken first (log10(2)'s low part), then 1 / ln 10 and log10(2)'s high part."""
    out = subprocess.run(["gdb", "-batch", "-ex", "break main", "-ex", "run", "-ex", "disassemble __ieee754_log10", prog],
                         capture_output=True, text=True, check=True).stdout
    addrs = [line.rsplit("#", 1)[1].split()[0] for line in out.splitlines() if "mulsd" in line and "#" in line]
    # The first is 2^54 (subnormal inputs), then log10_2lo, then (after the call of log) the two others.
    lo, hi_mul, ivln_mul = addrs[1], addrs[2], addrs[3]
    vals = {}
    for name, a in (("lo", lo), ("a", hi_mul), ("b", ivln_mul)):
        o = subprocess.run(["gdb", "-batch", "-ex", "break main", "-ex", "run", "-ex", f"x/1gx {a}", prog],
                           capture_output=True, text=True, check=True).stdout
        vals[name] = int([ln for ln in o.splitlines() if ln.startswith("0x")][-1].split(":")[1].split()[0], 16)
    return vals


def tan_data(prog):
    """tan's constants (the variant for processors with fused multiply-adds), as its debugging
    information gives them, and its table xfg: rows of (x_i, tan x_i, cot x_i, a correction) for
    x_i = (i + 16) / 256 about which the middle road expands."""
    out = subprocess.run(["gdb", "-batch", "-ex", "break main", "-ex", "run", "-ex", "info scope __tan_fma",
                          "-ex", "x/744gx &'__tan_fma'::xfg", prog], capture_output=True, text=True, check=True).stdout
    consts = {}
    for line in out.splitlines():
        if line.startswith("Symbol ") and " is constant bytes: " in line:
            name = line.split()[1]
            raw = line.split("constant bytes:", 1)[1].split(",")[0].split()
            consts[name] = int.from_bytes(bytes(int(b, 16) for b in raw), "little")
    table = []
    for line in out.splitlines():
        if line.startswith("0x") and "<xfg" in line:
            table += [int(w, 16) for w in line.split(":", 1)[1].split()]
    assert len(table) == 744, len(table)
    # Each row about its own point: x_i = (i + 16) / 256 to within a few units.
    for i in range(186):
        xi = struct.unpack("<d", struct.pack("<Q", table[4 * i]))[0]
        assert abs(xi - (i + 16) / 256) < 1e-6, (i, xi)
    return consts, table


def exp_table_computed():
    decimal.getcontext().prec = 60
    ln2 = decimal.Decimal(2).ln()
    tab = []
    for i in range(128):
        v = (ln2 * i / 128).exp()
        top = struct.unpack("<Q", struct.pack("<d", float(v)))[0]
        tail = float((v - decimal.Decimal(float(v))) / decimal.Decimal(float(v)))
        tab += [struct.unpack("<Q", struct.pack("<d", tail))[0], (top - (i << 45)) % 2**64]
    return tab


def main():
    with tempfile.TemporaryDirectory() as d:
        c, prog = os.path.join(d, "t.c"), os.path.join(d, "t")
        open(c, "w").write(SRC)
        subprocess.run(["gcc", "-O1", c, "-o", prog, "-lm"], check=True)
        exp_data = dump(prog, "__exp_data", 7 + 1 + 1 + 5 + 256)
        log_data = dump(prog, "__log_data", 2 + 5 + 11 + 256)
        log2_data = dump(prog, "__log2_data", 2 + 6 + 10 + 128)
        l10 = log10_constants(prog)
        pow_data = dump(prog, "__pow_log_data", 2 + 7 + 4 * 128)
        tan_consts, xfg = tan_data(prog)
    exp_tab = exp_data[14:]
    computed = exp_table_computed()
    bad = [i for i in range(256) if exp_tab[i] != computed[i]]
    if bad:
        sys.exit(f"exp table differs from 2^(i/128) at {bad[:8]}")
    w = sys.stdout.write
    w("// The constants and tables of the C library's exp and log (GNU C library 2.36), written by\n")
    w("// tools/libm_tables.py from the loaded library; the exp table is 2^(i/128) split into the bits\n")
    w("// of its rounded value less i << 45 and the relative error of that rounding (checked there).\n")
    w("#pragma once\n\n#include <cstdint>\n\nnamespace brontel::math::libm {\n\n")
    names = ["kExpInvLn2N", "kExpNegLn2HiN", "kExpNegLn2LoN", "kExpC2", "kExpC3", "kExpC4", "kExpC5", "kExpShift"]
    for n, v in zip(names, exp_data[:8]):
        w(f"inline constexpr uint64_t {n} = 0x{v:016X}ull;\n")
    w("alignas(64) inline constexpr uint64_t kExpTable[256] = {\n")
    for i in range(0, 256, 4):
        w("    " + " ".join(f"0x{v:016X}ull," for v in exp_tab[i:i + 4]) + "\n")
    w("};\n\n")
    lnames = ["kLogLn2Hi", "kLogLn2Lo"] + [f"kLogA{i}" for i in range(5)] + [f"kLogB{i}" for i in range(11)]
    for n, v in zip(lnames, log_data[:18]):
        w(f"inline constexpr uint64_t {n} = 0x{v:016X}ull;\n")
    w("// (invc, logc) of each of the 128 intervals of [0x1.6p-1, 0x1.6p0).\n")
    w("alignas(64) inline constexpr uint64_t kLogTable[256] = {\n")
    for i in range(18, 18 + 256, 4):
        w("    " + " ".join(f"0x{v:016X}ull," for v in log_data[i:i + 4]) + "\n")
    w("};\n\n")
    l2names = ["kLog2InvLn2Hi", "kLog2InvLn2Lo"] + [f"kLog2A{i}" for i in range(6)] + [f"kLog2B{i}" for i in range(10)]
    for n, v in zip(l2names, log2_data[:18]):
        w(f"inline constexpr uint64_t {n} = 0x{v:016X}ull;\n")
    w("// (invc, logc) of each of log2's 64 intervals.\n")
    w("alignas(64) inline constexpr uint64_t kLog2Table[128] = {\n")
    for i in range(18, 18 + 128, 4):
        w("    " + " ".join(f"0x{v:016X}ull," for v in log2_data[i:i + 4]) + "\n")
    w("};\n\n")
    w("// log10's factors, by the operands they multiply in its code: the exponent's (twice) and log's.\n")
    w(f"inline constexpr uint64_t kLog10ExpLo = 0x{l10['lo']:016X}ull;\n")
    w(f"inline constexpr uint64_t kLog10ExpHi = 0x{l10['a']:016X}ull;\n")
    w(f"inline constexpr uint64_t kLog10Log = 0x{l10['b']:016X}ull;\n")
    w("\n// pow's log: ln 2 in two parts, its polynomial (A0 = -0.5 first) and (invc, unused, logc, logctail)\n")
    w("// of each of its 128 intervals.\n")
    for n, v in zip(["kPowLn2Hi", "kPowLn2Lo"] + [f"kPowA{i}" for i in range(7)], pow_data[:9]):
        w(f"inline constexpr uint64_t {n} = 0x{v:016X}ull;\n")
    w("alignas(64) inline constexpr uint64_t kPowTable[512] = {\n")
    for i in range(9, 9 + 512, 4):
        w("    " + " ".join(f"0x{v:016X}ull," for v in pow_data[i:i + 4]) + "\n")
    w("};\n")
    w("\n// tan's: the ends of its roads by |x| (g1 .. g5), its polynomials (d3 .. d11 about 0, e0 and e1 about\n")
    w("// a table point), the index offset, 2 / pi and pi / 2 in three parts (mp1, mp2, mp3) or four (mp1,\n")
    w("// mp2, pp3, pp4), the rounding shift, and the table xfg: rows of (x_i, tan x_i, cot x_i, unused).\n")
    for n in ("g1", "g2", "g3", "g4", "g5", "gy2", "d3", "d5", "d7", "d9", "d11", "e0", "e1", "mfftnhf", "hpinv",
              "toint", "mp1", "mp2", "mp3", "pp3", "pp4"):
        w(f"inline constexpr uint64_t kTan{n[0].upper() + n[1:]} = 0x{tan_consts[n]:016X}ull;\n")
    w("alignas(64) inline constexpr uint64_t kTanTable[744] = {\n")
    for i in range(0, 744, 4):
        w("    " + " ".join(f"0x{v:016X}ull," for v in xfg[i:i + 4]) + "\n")
    w("};\n")
    w("\n}  // namespace brontel::math::libm\n")


main()
