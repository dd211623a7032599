"""Writes src/mathematics/asin_tables.h: the coefficients and tables of the C library's asin and
acos (GNU C library 2.36, their variants for processors with fused multiply-adds,
__ieee754_asin_fma and __ieee754_acos_fma, which share them),
read from the loaded libm.so.6 (with its debugging symbols) through gdb, at the addresses that
variant's own code loads them from.

    python3 tools/asin_tables.py > src/mathematics/asin_tables.h

The library keeps one table (asncs) of rows of interpolation coefficients of different lengths for
its five roads on [0.125, 0.96875): here each row is laid out again in 12 doubles, the same
columns at the same places for every road, one row for each 2^-8 of |x| (the body's index is
floor(256 |x|) mod 256; the rows outside the interpolation's range hold the polynomial of
|x| < 0.125), with the unused leading coefficients of the shorter polynomials zero (a fused multiply-add of a zero and a coefficient gives the coefficient exactly,
so one Horner scheme of the longest degree gives every road's bits). Another library gives other
values: the module asks its probe set before it uses them, so a header of another version costs
speed, never bits.
"""
import re
import sys

from libm_gdb import f64, gdb, probe_program, words

SRC = r'''
#include <math.h>
#include <stdio.h>
int main(void) { volatile double x = 0.3; printf("%a\n", asin(x)); return 0; }
'''


def main():
    with probe_program(SRC) as prog:
        code = gdb(prog, "disassemble __ieee754_asin_fma")
        # Every operand read relative to the instruction pointer, in the order of the code.
        refs = re.findall(r"#\s*(0x[0-9a-f]+)(?:\s*<(\w+)>)?", code)
        named = {name: addr for addr, name in refs if name}
        plain = [addr for addr, name in refs if not name]
        asncs = words(prog, named["asncs"], 2568)
        inroot = words(prog, named["inroot"], 128)
        powtwo = words(prog, named["powtwo"], 28)
        # The tiny road's polynomial f6 .. f1 are the first six reads (after the absolute value's
        # mask and the underflow check's smallest normal, which come later in the code).
        f = [words(prog, a, 1)[0] for a in plain[:6]]
        # The road near 1: 0.5, rt3, then (after inroot and powtwo) rt2, rt1, rt0, 2^24, 1.5,
        # f6 .. f1 again, 2, hp1, hp0.
        near = [a for a, name in refs[refs.index((named["inroot"], "inroot")) - 3:] if not name]
        half, rt3 = words(prog, near[0], 1)[0], words(prog, near[1], 1)[0]
        rt2, rt1, rt0, t24, onehalf = (words(prog, a, 1)[0] for a in near[2:7])
        assert [words(prog, a, 1)[0] for a in near[7:13]] == f, "the road near 1 reads other f"
        two, hp1, hp0 = (words(prog, a, 1)[0] for a in near[13:16])
        # acos (__ieee754_acos_fma) reads the same tables and constants; its road near 1 splits
        # the root with 2^27 (read after rt3 .. rt0 there).
        acode = gdb(prog, "disassemble __ieee754_acos_fma")
        arefs = re.findall(r"#\s*(0x[0-9a-f]+)(?:\s*<(\w+)>)?", acode)
        anamed = {name: addr for addr, name in arefs if name}
        assert all(anamed[t] == named[t] for t in ("asncs", "inroot", "powtwo")), "acos reads other tables"
        anear = [a for a, name in arefs[arefs.index((anamed["powtwo"], "powtwo")):] if not name]
        assert [words(prog, a, 1)[0] for a in anear[:4]] == [rt3, rt2, rt1, rt0], "acos: other rt"
        t27 = words(prog, anear[4], 1)[0]
    assert (f64(half), f64(onehalf), f64(two), f64(t24), f64(t27)) == (0.5, 1.5, 2.0, 2.0 ** 24, 2.0 ** 27), \
        "unexpected code"
    assert abs(f64(hp0) - 1.5707963267948966) < 1e-15
    assert all(f64(powtwo[j]) == 2.0 ** j for j in range(28)), "powtwo is not 2^j"
    # Rows of each road: (asncs start, stride, number of polynomial coefficients c2 ..) by the
    # road's own index of |x|'s high word.
    rows = []
    for i in range(32):
        rows.append((11 * i, 5))                    # [0.125, 0.25): (k >> 15) & 31
    for i in range(64):
        rows.append((11 * i + 352, 5))              # [0.25, 0.5): (k >> 14) & 63
    for i in range(0, 120):                         # [0.5, 0.96875): (k >> 13) & 127
        if i < 64:
            rows.append((1056 + 12 * i, 6))
        elif i < 108:
            rows.append((992 + 13 * i, 7))
        elif i < 116:
            rows.append((884 + 14 * i, 8))
        else:
            rows.append((768 + 15 * i, 9))
    table = []
    for n, deg in rows:
        x0, c1 = asncs[n], asncs[n + 1]
        poly = asncs[n + 2:n + 2 + deg]
        cadd, cres = asncs[n + 2 + deg], asncs[n + 3 + deg]
        # x0 is the middle of the row's interval (the body makes it from |x|'s high word).
        lo, step = (0x3FC00000 + 0x8000 * len(table) // 12, 0x8000) if len(table) < 12 * 32 else \
                   (0x3FD00000 + 0x4000 * (len(table) // 12 - 32), 0x4000) if len(table) < 12 * 96 else \
                   (0x3FE00000 + 0x2000 * (len(table) // 12 - 96), 0x2000)
        assert x0 == (lo + step // 2) << 32, (hex(x0), hex(lo))
        # Columns: c10 .. c2 (zero beyond the road's degree, leading), cadd, c1, cres.
        table += [0] * (9 - deg) + poly[::-1] + [cadd, c1, cres]
    # The road below 0.125, in the same scheme (its Horner's variable x^2, its product x^3 and its
    # added term x, which the body puts in place of xx, xx^2 and cadd; c1 and cres zero), in the
    # rows of floor(256 |x|) below 32 and, as a harmless filler for the lanes the body leaves to
    # other roads, at and above 248: the row of every lane is floor(256 |x|) mod 256.
    tiny = [0, 0, 0] + f + [0, 0, 0]
    table = tiny * 32 + table + tiny * 8
    assert len(table) == 256 * 12
    w = sys.stdout.write
    w("// The coefficients and tables of the C library's asin and acos (GNU C library 2.36,\n")
    w("// __ieee754_asin_fma and __ieee754_acos_fma),\n")
    w("// written by tools/asin_tables.py from the loaded library.\n")
    w("#pragma once\n\n#include <cstdint>\n\nnamespace brontel::math::libm {\n\n")
    w("// |x| < 0.125: x + x^3 (f1 + x^2 (f2 + ...)), f6 first.\n")
    for name, v in zip(["kAsinF6", "kAsinF5", "kAsinF4", "kAsinF3", "kAsinF2", "kAsinF1"], f):
        w(f"inline constexpr uint64_t {name} = 0x{v:016X}ull;\n")
    w("// 0.96875 <= |x| < 1: the inverse square root's polynomial, 2^24 (asin's cut of the root), 2^27\n")
    w("// (acos's), and pi/2 in two parts.\n")
    for name, v in zip(["kAsinRt0", "kAsinRt1", "kAsinRt2", "kAsinRt3", "kAsinT24", "kAcosT27", "kAsinHp0", "kAsinHp1"],
                       [rt0, rt1, rt2, rt3, t24, t27, hp0, hp1]):
        w(f"inline constexpr uint64_t {name} = 0x{v:016X}ull;\n")
    w("// Approximations of 1 / sqrt of 128 intervals of the significand (inroot).\n")
    w("alignas(64) inline constexpr uint64_t kAsinInroot[128] = {\n")
    for i in range(0, 128, 4):
        w("    " + " ".join(f"0x{v:016X}ull," for v in inroot[i:i + 4]) + "\n")
    w("};\n")
    w("// 0.125 <= |x| < 0.96875: rows of 12 (c10 .. c2, cadd, c1, cres) by floor(256 |x|) (the library's\n")
    w("// intervals are all 2^-8 wide); with xx = |x| - x0 (x0 the middle of the row's interval),\n")
    w("// (((c10 xx + c9) xx + ...) xx + c2) xx^2 + cadd, then c1 xx + that, then cres + that. Rows 0-31\n")
    w("// and 248-255 hold the polynomial of |x| < 0.125 (f6 .. f1 in the places of c7 .. c2, zero elsewhere).\n")
    w(f"alignas(64) inline constexpr uint64_t kAsinRows[{len(table)}] = {{\n")
    for i in range(0, len(table), 4):
        w("    " + " ".join(f"0x{v:016X}ull," for v in table[i:i + 4]) + "\n")
    w("};\n")
    w("\n}  // namespace brontel::math::libm\n")


main()
