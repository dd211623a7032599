"""Writes src/mathematics/atan_tables.h: the table and constants of the C library's atan and atan2
(GNU C library 2.36, their variants for processors with fused multiply-adds), read from the loaded
libm.so.6 (with its debugging symbols) through gdb.

    python3 tools/atan_tables.py > src/mathematics/atan_tables.h

The table (cij: 241 rows of 7, the point, atan there and the Taylor coefficients) is read at the
address each function's code loads it from, once per function, and both copies must agree. The
constants have no symbols of their own: each is read at the address of the instruction that loads
it in the function's code, by its place among the loads of this build (listed below), and checked
against its known value or range. Another library gives other code: the module asks its probe set
before it uses these, so a header of another version costs speed, never bits.
"""
import math
import re
import sys

from libm_gdb import f64, gdb, probe_program, words

SRC = r'''
#include <math.h>
#include <stdio.h>
int main(void) { volatile double x = 1.5; printf("%a %a\n", atan(x), atan2(x, x)); return 0; }
'''

# By their place among the memory operands of __atan_fma's code.
ATAN = {"kAtanA": 7, "kAtanB": 6, "kAtanD": 2, "kAtanE": 3, "kHpi": 5, "kHpi1": 12, "kTwo52": 9, "kTwo8": 10,
        "kD13": 15, "kD11": 16, "kD9": 17, "kD7": 18, "kD5": 19, "kD3": 20}
# And of __ieee754_atan2_fma's.
ATAN2 = {"kOpi": 0, "kMopi": 10, "kQpi": 29, "kMqpi": 54, "kTqpi": 31, "kMtqpi": 72, "kTwom500": 16,
         "kTwo500": 17, "kInv16": 18, "kOpi1": 59}
EXPECT = {"kAtanB": 1 / 16, "kAtanD": 16.0, "kTwo52": 2.0**52, "kTwo8": 256.0, "kInv16": 1 / 16,
          "kTwom500": 2.0**-500, "kTwo500": 2.0**500, "kHpi": math.pi / 2, "kOpi": math.pi, "kMopi": -math.pi,
          "kQpi": math.pi / 4, "kMqpi": -math.pi / 4, "kTqpi": 3 * math.pi / 4, "kMtqpi": -3 * math.pi / 4,
          "kD3": -1 / 3}


def operands(prog, fn):
    """The addresses of the memory operands of fn's code, in order, and the table's."""
    out = gdb(prog, f"disassemble {fn}")
    addrs = re.findall(r"# (0x[0-9a-f]+)", out)
    table = re.findall(r"# (0x[0-9a-f]+) <cij>", out)
    assert table and len(set(table)) == 1, fn
    return addrs, table[0]


def main():
    with probe_program(SRC) as prog:
        consts = {}
        tables = []
        for fn, names in (("__atan_fma", ATAN), ("__ieee754_atan2_fma", ATAN2)):
            addrs, table = operands(prog, fn)
            for name, k in names.items():
                consts[name] = words(prog, addrs[k], 1)[0]
            tables.append(words(prog, table, 241 * 7))
    if tables[0] != tables[1]:
        sys.exit("atan's and atan2's tables differ")
    for name, want in EXPECT.items():
        got = f64(consts[name])
        if abs(got - want) > abs(want) * 2.0**-50:
            sys.exit(f"{name} is {got!r}, not near {want!r}: another build of the library")
    if not (0 < f64(consts["kHpi1"]) < 2.0**-52 and 0 < f64(consts["kOpi1"]) < 2.0**-51
            and 2.0**-27 < f64(consts["kAtanA"]) < 2.0**-25 and 2.0**52 < f64(consts["kAtanE"]) < 2.0**53):
        sys.exit("a constant out of its range: another build of the library")
    cij = tables[0]
    for i in range(241):  # each row's point lies near (i + 16) / 256, the centre of its interval
        if abs(f64(cij[7 * i]) - (i + 16) / 256) > 1 / 512:
            sys.exit(f"row {i} of the table is not near {(i + 16) / 256}")
    w = sys.stdout.write
    w("// The table and constants of the C library's atan and atan2 (GNU C library 2.36, their variants\n")
    w("// for processors with fused multiply-adds), written by tools/atan_tables.py from the loaded library.\n")
    w("#pragma once\n\n#include <cstdint>\n\nnamespace brontel::math::libm {\n\n")
    for name in list(ATAN) + list(ATAN2):
        w(f"inline constexpr uint64_t {name} = 0x{consts[name]:016X}ull;\n")
    w("// Row i: a point near (i + 16) / 256, atan there, the Taylor coefficients of degree 1 to 5 about it,\n")
    w("// and a zero that pads each row to 64 bytes (one load of a row, 8 doubles).\n")
    w("alignas(64) inline constexpr uint64_t kAtanTable[241 * 8] = {\n")
    for i in range(241):
        row = cij[7 * i:7 * i + 7] + [0]
        w("    " + " ".join(f"0x{v:016X}ull," for v in row) + "\n")
    w("};\n")
    w("\n}  // namespace brontel::math::libm\n")


main()
