"""The library search path recorded in the module: an installed module searches only beside
itself, never a folder named by absolute path (such as the temporary environment it was built in)."""
import os
import struct
import sysconfig

import pytest

import brontel as bt

DT_NULL, DT_STRTAB, DT_RPATH, DT_RUNPATH = 0, 5, 15, 29


def dynamic_search_paths(path):
    """The entries of DT_RPATH and DT_RUNPATH of a 64-bit little-endian ELF file, as read from its
    dynamic segment."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, "a 64-bit little-endian ELF file"
    e_phoff, = struct.unpack_from("<Q", data, 0x20)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 0x36)
    segments = [struct.unpack_from("<IIQQQQQQ", data, e_phoff + i * e_phentsize) for i in range(e_phnum)]

    def file_offset(vaddr):
        for p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ in segments:
            if p_type == 1 and p_vaddr <= vaddr < p_vaddr + p_filesz:  # PT_LOAD
                return vaddr - p_vaddr + p_offset
        raise AssertionError(f"address {vaddr:#x} lies in no loaded segment")

    dynamic = next(s for s in segments if s[0] == 2)  # PT_DYNAMIC
    entries = []
    for off in range(dynamic[2], dynamic[2] + dynamic[5], 16):
        tag, val = struct.unpack_from("<qQ", data, off)
        if tag == DT_NULL:
            break
        entries.append((tag, val))
    strtab = file_offset(next(v for t, v in entries if t == DT_STRTAB))
    paths = []
    for tag, val in entries:
        if tag in (DT_RPATH, DT_RUNPATH):
            start = strtab + val
            text = data[start:data.index(b"\0", start)].decode()
            paths.extend(text.split(":"))
    return paths


def installed(module_file):
    folder = os.path.realpath(os.path.dirname(module_file))
    sites = {os.path.realpath(sysconfig.get_paths()[k]) for k in ("purelib", "platlib")}
    return folder in sites


def test_search_path_of_the_module_under_test():
    module = os.path.realpath(bt.__file__)
    paths = dynamic_search_paths(module)
    assert paths, "the module finds OpenBLAS through its search path"
    assert paths[0] == "$ORIGIN/scipy_openblas32/lib"
    # An empty entry would search the working directory.
    assert all(paths), paths
    if installed(module):
        assert paths == ["$ORIGIN/scipy_openblas32/lib"]
    else:
        # A build used from the build tree may also search the developer's own OpenBLAS folder.
        for p in paths[1:]:
            assert os.path.isabs(p) and os.path.isdir(p), p


@pytest.mark.skipif(not os.path.exists("/bin/ls"), reason="no system binary to read")
def test_reader_on_a_binary_without_search_path():
    assert dynamic_search_paths(os.path.realpath("/bin/ls")) == []
