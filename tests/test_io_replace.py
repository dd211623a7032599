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
    # A write in place that the system fails part way is reported.
    with pytest.raises(ValueError, match=r"^No space left on device \(os error 28\)$"):
        SAVERS[saver]("/dev/full", bt.array(np.arange(1e6)))
    assert sorted(os.listdir(tmp_path)) == ["fifo", "fresh", "got"]


def acl(*entries):
    """A POSIX access ACL as the file system stores it: (tag, permissions, id) entries."""
    import struct
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", t, p, i) for t, p, i in entries)


ANY = 0xFFFFFFFF
# user::rw-, user:4321:rw-, group::r--, mask::rw-, other::r--
SHARED = acl((1, 6, ANY), (2, 6, 4321), (4, 4, ANY), (0x10, 6, ANY), (0x20, 4, ANY))


def set_xattr_or_skip(p, name, value):
    try:
        os.setxattr(p, name, value)
    except OSError as e:
        pytest.skip(f"no {name} here: {e}")


@pytest.mark.parametrize("saver", SAVERS)
def test_a_replaced_file_keeps_its_extended_attributes_and_acl(tmp_path, saver):
    p = tmp_path / "x"
    p.write_bytes(OLD)
    os.chmod(p, 0o664)
    set_xattr_or_skip(p, "user.tag", b"kept \x00 as it is")
    set_xattr_or_skip(p, "system.posix_acl_access", SHARED)
    ino = os.stat(p).st_ino
    SAVERS[saver](str(p), bt.zeros(2))
    assert os.stat(p).st_ino != ino and p.read_bytes() != OLD  # replaced
    assert os.getxattr(p, "user.tag") == b"kept \x00 as it is"
    assert os.getxattr(p, "system.posix_acl_access") == SHARED
    assert stat.S_IMODE(os.stat(p).st_mode) == 0o664
    assert sorted(os.listdir(tmp_path)) == ["x"]


@pytest.mark.parametrize("saver", SAVERS)
def test_a_replaced_file_gets_no_acl_of_its_folder(tmp_path, saver):
    """The temporary file inherits the folder's default ACL; the file it replaces had none, and
    the new file has none either (a new file gets the folder's, as an open gives it)."""
    d = tmp_path / "d"
    d.mkdir()
    (d / "x").write_bytes(OLD)
    os.chmod(d / "x", 0o600)
    set_xattr_or_skip(d, "system.posix_acl_default", SHARED)
    SAVERS[saver](str(d / "x"), bt.zeros(2))
    with pytest.raises(OSError):
        os.getxattr(d / "x", "system.posix_acl_access")
    assert stat.S_IMODE(os.stat(d / "x").st_mode) == 0o600
    SAVERS[saver](str(d / "new"), bt.zeros(2))
    assert os.getxattr(d / "new", "system.posix_acl_access") != b""


# Saves FOLDER/x as another user (uid 4321, in group 4322 only), from inside FOLDER: the folder
# above it is the superuser's and closed to others.
AS_USER = """
import os
import numpy as np, brontel as bt
os.chdir({folder!r})
os.setgroups([4322])
os.setgid(4322)
os.setuid(4321)
try:
    {call}
    print("saved")
except ValueError as e:
    print(e)
"""

# name: (folder's owner and mode, file's owner, group and mode, whether the file is replaced)
OWNERSHIP = {
    # The replacement could not be given the file's owner: written in place.
    "another owner": ((4321, 0o755), (0, 4322, 0o664), False),
    # Nor its group, of which the user is no member.
    "another group": ((4321, 0o755), (4321, 4323, 0o644), False),
    # Another user's file in a sticky folder may be written, not replaced.
    "sticky folder": ((0, 0o1777), (4323, 4323, 0o666), False),
    # The user's own file, of a group the user is in: replaced, owner and group kept.
    "own file": ((4321, 0o755), (4321, 4322, 0o640), True),
}


@pytest.mark.skipif(os.geteuid() != 0, reason="needs the superuser to make files of other users")
@pytest.mark.parametrize("case", OWNERSHIP)
@pytest.mark.parametrize("saver", SAVERS)
def test_a_save_keeps_the_owner_and_group(tmp_path, saver, case):
    (duid, dmode), (uid, gid, mode), replaced = OWNERSHIP[case]
    d = tmp_path / "d"
    d.mkdir()
    p = d / "x"
    p.write_bytes(OLD)
    os.chown(p, uid, gid)
    os.chmod(p, mode)
    os.chown(d, duid, duid)
    os.chmod(d, dmode)
    ino = os.stat(p).st_ino
    call = {"save_npy": "bt.save_npy('x', bt.zeros(2))", "save_text": "bt.save_text('x', bt.zeros(2))",
            "savez_npz": "bt.savez_npz('x', [bt.zeros(3), bt.zeros(2)], ['z', 'a'])"}[saver]
    r = run_python(AS_USER.format(folder=str(d), call=call))
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "saved"
    st = os.stat(p)
    assert (st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)) == (uid, gid, mode)
    assert (st.st_ino != ino) == replaced
    SAVERS[saver](str(tmp_path / "fresh"), bt.zeros(2))
    assert p.read_bytes() == (tmp_path / "fresh").read_bytes()
    assert os.listdir(d) == ["x"]


# Saves PATH, written in place, in a child whose alarm, every millisecond, raises while the file
# is part written (RAISES times at most, at sizes seen to grow). Prints "stopped" when the alarm's
# exception came out of the call, then the sizes the handler saw when it raised.
IN_PLACE_CHILD = """
import os, signal, sys
import numpy as np, brontel as bt
class Stop(Exception):
    pass
seen = []
def alarm(*_):
    n = os.path.getsize({path!r})
    if len(seen) < {raises} and 0 < n < {final} and (not seen or n > seen[-1]):
        seen.append(n)
        raise Stop
a = bt.array({values})
signal.signal(signal.SIGALRM, alarm)
try:
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    {call}
    ended = "completed"
except Stop:
    ended = "stopped"
finally:
    signal.setitimer(signal.ITIMER_REAL, 0)
print(ended, *seen)
"""


@pytest.mark.parametrize("raises", [1, 2])
@pytest.mark.parametrize("saver", SAVERS)
def test_an_interrupted_write_in_place_runs_to_its_end(closed_folder, saver, raises):
    """Once a write in place has begun, an interrupt waits for its end: the file holds the whole
    new contents, and the handler's exception comes from the call after it. A second interrupt
    ends the write at once (an endless text, a slow disk), the file then cut short."""
    values, call = CALLS[saver]
    p = closed_folder / "x"
    fresh = closed_folder.parent / "fresh"
    exec(call.replace("PATH", repr(str(fresh))), {"bt": bt, "a": bt.array(eval(values, {"np": np}))})
    final = fresh.stat().st_size
    code = IN_PLACE_CHILD.format(path=str(p), raises=raises, final=final, values=values,
                                 call=call.replace("PATH", repr(str(p))))
    r = run_python(code, timeout=300)  # a guard against a hang only
    assert r.returncode == 0, r.stderr
    ended, *seen = r.stdout.split()
    assert ended == "stopped" and len(seen) == raises, r.stdout
    assert os.listdir(closed_folder) == ["x"]
    if raises == 1:
        # The exception raised part way came out of the call once the file was whole.
        assert p.read_bytes() == fresh.read_bytes()
    else:
        assert int(seen[-1]) <= p.stat().st_size < final


# Each saver and loader on a FIFO whose other end is a thread of the same process: the call lets
# go of the interpreter lock while it waits (an open for the other end, a write for a read), so the
# thread runs. Prints what the thread read, or
# what the load gave.
FIFO_CHILD = """
import os, threading
import numpy as np, brontel as bt
fifo, src = {fifo!r}, {src!r}
got = []
def read():
    with open(fifo, "rb") as f:
        got.append(f.read())
def write():
    try:
        with open(fifo, "wb") as f:
            f.write(open(src, "rb").read())
    except BrokenPipeError:
        pass
t = threading.Thread(target={peer})
t.start()
a = bt.array(np.arange(2e5).reshape(2, -1))  # more than the pipe holds
try:
    r = {call}
except ValueError as e:
    r = e
t.join()
print(got[0].hex() if got else repr(r))
"""

FIFO_CALLS = {
    "save_npy": "bt.save_npy(fifo, a)",
    "save_text": "bt.save_text(fifo, a)",
    "savez_npz": "bt.savez_npz(fifo, [bt.zeros(3), a], ['z', 'a'])",
    "load_npy": "np.asarray(bt.load_npy(fifo)).tolist()",
    "load_text": "np.asarray(bt.load_text(fifo)).tolist()",
    "load_npz": "bt.load_npz(fifo)",
}


@pytest.mark.parametrize("call", FIFO_CALLS)
def test_a_fifo_served_by_a_thread_of_the_same_process(tmp_path, call):
    fifo, src = tmp_path / "fifo", tmp_path / "src"
    os.mkfifo(fifo)
    saving = call.startswith("save")
    a = bt.array(np.arange(2e5).reshape(2, -1))
    if call == "load_npy":
        np.save(open(src, "wb"), np.arange(6.0).reshape(2, 3))
    elif call == "load_text":
        np.savetxt(src, np.arange(6.0).reshape(2, 3))
    elif call == "load_npz":
        np.savez(open(src, "wb"), a=np.arange(6.0))
    code = FIFO_CHILD.format(fifo=str(fifo), src=str(src), peer="read" if saving else "write",
                             call=FIFO_CALLS[call])
    r = run_python(code, timeout=120)  # a guard against a hang only
    assert r.returncode == 0, r.stderr
    out = r.stdout.strip()
    if saving:
        exec(FIFO_CALLS[call].replace("fifo", repr(str(src))), {"bt": bt, "a": a})
        assert bytes.fromhex(out) == src.read_bytes()
    elif call == "load_npz":
        assert out.startswith("ValueError('invalid Zip archive")  # an archive is read by seeking
    else:
        assert out == str(np.arange(6.0).reshape(2, 3).tolist())


@pytest.mark.parametrize("length", [4075, 4095])
@pytest.mark.parametrize("saver", SAVERS)
def test_a_path_near_the_length_limit(tmp_path, saver, length):
    """The temporary's name is longer than the file's, but it is named relative to its folder: a
    save works wherever an open does, new file or replaced."""
    deep = tmp_path
    while length - len(str(deep)) - 1 > 200:  # the file's name within the 255 bytes of one
        deep = deep / ("d" * min(200, length - len(str(deep)) - 101))
    deep.mkdir(parents=True)
    p = str(deep / ("f" * (length - len(str(deep)) - 1)))
    assert len(p) == length
    with open(p, "wb"):
        pass
    os.unlink(p)
    SAVERS[saver](p, bt.zeros(2))
    SAVERS[saver](str(tmp_path / "fresh"), bt.ones(2))
    SAVERS[saver](p, bt.ones(2))
    assert open(p, "rb").read() == (tmp_path / "fresh").read_bytes()
    assert os.listdir(deep) == [os.path.basename(p)]


@pytest.mark.skipif(os.geteuid() != 0, reason="needs the superuser to mount")
@pytest.mark.parametrize("saver", SAVERS)
def test_a_file_mounted_on_its_own_is_written_in_place(tmp_path, saver):
    """A rename cannot replace a mount point: the file is written in place, as np.save does."""
    src, d = tmp_path / "src", tmp_path / "d"
    src.write_bytes(OLD)
    d.mkdir()
    (d / "x").touch()
    if subprocess.run(["mount", "--bind", str(src), str(d / "x")], capture_output=True).returncode:
        pytest.skip("no bind mounts here")
    try:
        SAVERS[saver](str(d / "x"), bt.zeros(2))
    finally:
        subprocess.run(["umount", str(d / "x")], check=True)
    SAVERS[saver](str(tmp_path / "fresh"), bt.zeros(2))
    assert src.read_bytes() == (tmp_path / "fresh").read_bytes()
    assert os.listdir(d) == ["x"]
