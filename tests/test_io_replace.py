"""What a save does to the file it replaces: whole or not at all, through symbolic and hard links,
keeping the mode and owner; an interrupt or an error leaves what was at the path."""
import os
import shutil
import stat
import subprocess
import sys

import numpy as np
import pytest

import brontel as bt
from conftest import ROOT, run_python

OLD = b"the old contents\n" * 3

SAVERS = {
    "save_npy": lambda p, a: bt.save_npy(p, a),
    "save_text": lambda p, a: bt.save_text(p, a),
    "savez_npz": lambda p, a: bt.savez_npz(p, [bt.zeros(3), a], ["z", "a"]),
}


def lay_out(tmp_path, layout):
    """Files of `layout` under tmp_path holding OLD where a file is: the path a save is given, the
    file its contents land in, and the links to check afterwards (name -> target)."""
    sub = tmp_path / "sub"
    sub.mkdir()
    path = tmp_path / "out"
    target = sub / "real.dat"
    links = {}
    if layout == "file":
        target = path
        path.write_bytes(OLD)
    elif layout == "symlink":
        target.write_bytes(OLD)
        links = {path: str(target)}
    elif layout == "relative chain":
        target.write_bytes(OLD)
        links = {path: "link2", tmp_path / "link2": "sub/../sub/real.dat"}
    elif layout == "dangling symlink":
        links = {path: "sub/real.dat"}
    elif layout == "hard link":
        target = path
        path.write_bytes(OLD)
        os.link(path, tmp_path / "other")
    for name, to in links.items():
        os.symlink(to, name)
    return path, target, links


def listing(tmp_path):
    return sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*"))


LAYOUTS = ["file", "symlink", "relative chain", "dangling symlink", "hard link"]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("saver", SAVERS)
def test_a_save_replaces_the_target_whole(tmp_path, saver, layout):
    """The new contents land in the file the path leads to; links stay links; a hard link's other
    name keeps the old contents (the saved name now names a new file); nothing else is left."""
    path, target, links = lay_out(tmp_path, layout)
    before = listing(tmp_path)
    a = bt.array(np.arange(6.0).reshape(2, 3))
    SAVERS[saver](str(tmp_path / "fresh"), a)
    SAVERS[saver](str(path), a)
    assert target.read_bytes() == (tmp_path / "fresh").read_bytes()
    assert {n: os.readlink(n) for n in links} == links
    if layout == "hard link":
        assert (tmp_path / "other").read_bytes() == OLD
    assert listing(tmp_path) == sorted({*before, "fresh", str(target.relative_to(tmp_path))})


# Saves in a child whose alarm, every millisecond, raises once a temporary file beside the target
# holds data: the interrupt comes while the save is writing, whatever the machine's speed. Prints
# "stopped" when the alarm's exception ended the call.
CHILD = """
import os, signal
import numpy as np, brontel as bt
class Stop(Exception):
    pass
def writing():
    for d in {watch!r}:
        for n in os.listdir(d):
            try:
                if n.endswith(".tmp") and os.path.getsize(os.path.join(d, n)) > 0:
                    return True
            except OSError:
                pass
    return False
def alarm(*_):
    if writing():
        raise Stop
signal.signal(signal.SIGALRM, alarm)
a = bt.array({values})
try:
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    {call}
    print("completed")
except Stop:
    print("stopped")
finally:
    signal.setitimer(signal.ITIMER_REAL, 0)
"""

CALLS = {
    "save_npy": ("np.arange(2e7)", "bt.save_npy(PATH, a)"),
    "save_text": ("np.arange(3e6) / 7", "bt.save_text(PATH, a)"),
    "savez_npz": ("np.arange(2e7)", "bt.savez_npz(PATH, [bt.zeros(3), a], ['z', 'a'])"),
}


def interrupted_save(tmp_path, saver, path):
    values, call = CALLS[saver]
    code = CHILD.format(watch=[str(tmp_path), str(tmp_path / "sub")], values=values,
                        call=call.replace("PATH", repr(str(path))))
    r = run_python(code, timeout=300)  # a guard against a hang only
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


@pytest.mark.parametrize("layout", ["file", "relative chain", "dangling symlink", "hard link"])
@pytest.mark.parametrize("saver", SAVERS)
def test_an_interrupted_save_leaves_what_was_there(tmp_path, saver, layout):
    path, target, links = lay_out(tmp_path, layout)
    before = listing(tmp_path)
    assert interrupted_save(tmp_path, saver, path) == "stopped"
    assert listing(tmp_path) == before  # no temporary file left, nothing removed
    assert {n: os.readlink(n) for n in links} == links
    if layout == "dangling symlink":
        assert not target.exists()
    else:
        assert target.read_bytes() == OLD
    if layout == "hard link":
        assert os.stat(path).st_ino == os.stat(tmp_path / "other").st_ino


@pytest.mark.parametrize("saver", SAVERS)
def test_a_replaced_file_keeps_its_mode_and_owner(tmp_path, saver):
    p = tmp_path / "x"
    p.write_bytes(OLD)
    os.chmod(p, 0o604)
    owner = (4321, 4322) if os.geteuid() == 0 else (os.getuid(), os.getgid())
    os.chown(p, *owner)
    old = os.umask(0o077)
    try:
        SAVERS[saver](str(p), bt.zeros(2))
    finally:
        os.umask(old)
    st = os.stat(p)
    assert (stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid) == (0o604, *owner)
    assert p.read_bytes() != OLD


@pytest.mark.parametrize("saver", SAVERS)
def test_a_read_only_file_is_not_replaced(tmp_path, saver):
    if os.geteuid() == 0:
        pytest.skip("the superuser writes any file")
    p = tmp_path / "x"
    p.write_bytes(OLD)
    os.chmod(p, 0o444)
    with pytest.raises(ValueError, match=r"^Failed to create file: Permission denied \(os error 13\)$"):
        SAVERS[saver](str(p), bt.zeros(2))
    assert p.read_bytes() == OLD


@pytest.fixture
def closed_folder(tmp_path):
    """A folder that takes no new file while its files may be written (immutable for the
    superuser, read-only for another user)."""
    d = tmp_path / "closed"
    d.mkdir()
    (d / "x").write_bytes(OLD)
    if os.geteuid() == 0:
        if not shutil.which("chattr") or subprocess.run(["chattr", "+i", str(d)], capture_output=True).returncode:
            pytest.skip("no immutable folders here")
        undo = ["chattr", "-i", str(d)]
    else:
        os.chmod(d, 0o555)
        undo = ["chmod", "755", str(d)]
    try:
        yield d
    finally:
        subprocess.run(undo, check=True)


@pytest.mark.parametrize("saver", SAVERS)
def test_a_file_in_a_folder_that_takes_no_new_file_is_written_in_place(closed_folder, saver):
    p = closed_folder / "x"
    ino = os.stat(p).st_ino
    SAVERS[saver](str(p), bt.array([0.0, 1.0, 2.0]))
    assert os.stat(p).st_ino == ino and p.read_bytes() != OLD
    assert os.listdir(closed_folder) == ["x"]
    with pytest.raises(ValueError, match=r"^Failed to create file: (Operation not permitted \(os error 1\)|"
                                         r"Permission denied \(os error 13\))$"):
        SAVERS[saver](str(closed_folder / "new"), bt.array([0.0, 1.0, 2.0]))


@pytest.mark.parametrize("saver", SAVERS)
def test_fifos_and_devices_are_written_as_they_are(tmp_path, saver):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with open(tmp_path / "got", "wb") as out:
        reader = subprocess.Popen(["cat", str(fifo)], stdout=out)
        try:
            SAVERS[saver](str(fifo), bt.array(np.arange(5.0)))
        finally:
            reader.wait(timeout=60)
    SAVERS[saver](str(tmp_path / "fresh"), bt.array(np.arange(5.0)))
    assert (tmp_path / "got").read_bytes() == (tmp_path / "fresh").read_bytes()
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)
    SAVERS[saver]("/dev/null", bt.array(np.arange(5.0)))
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)
    assert sorted(os.listdir(tmp_path)) == ["fifo", "fresh", "got"]
