"""The storage allocator: fork while its lock is held, and the freed-block cache."""
from conftest import ROOT, pool_sources, run_native_check


def test_native_fork_while_the_cache_lock_is_held():
    """A child forked while another thread holds (or keeps taking) the large-block cache's lock
    allocates and frees large blocks at once; every lock of the module is in the fork handlers."""
    sources = [ROOT / "src/core/alloc.cpp", ROOT / "src/core/error.cpp", *pool_sources()]
    r = run_native_check("fork_check", sources, ["core", "threadpool"])
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr + r.stdout
