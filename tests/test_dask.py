"""brontel inside the blocks of Dask arrays (examples/beyond_one_machine.py) gives NumPy-in-Dask's
results: block by block on the threaded and synchronous schedulers, and across worker processes,
where brontel arrays travel pickled."""
import sys

import numpy as np
import pytest

from conftest import ROOT

da = pytest.importorskip("dask.array")
import dask  # noqa: E402

import brontel as bt  # noqa: E402

sys.path.insert(0, str(ROOT / "examples"))
import beyond_one_machine as ex  # noqa: E402

N, BLOCKS = 200_000, 8


@pytest.fixture(autouse=True)
def default_thresholds():
    before = bt.get_parallel_thresholds()
    yield
    bt.set_parallel_thresholds(**before)


@pytest.mark.parametrize("scheduler", ["threads", "sync"])
@pytest.mark.parametrize("serial", [True, False])
def test_blocks_match_numpy(scheduler, serial):
    if serial:
        ex.serial_blocks()
    else:
        bt.set_parallel_thresholds(cheap=1000, medium=1000, expensive=1000)  # blocks on the pool
    x, y = ex.data(N, BLOCKS)
    with dask.config.set(scheduler=scheduler):
        ours = da.map_blocks(ex.chain_brontel, x, y, dtype=float).compute()
        theirs = da.map_blocks(ex.chain_numpy, x, y, dtype=float).compute()
        assert ours.tobytes() == theirs.tobytes()  # sqrt, +, *, / are exact: the same bits
        results = ex.run_all(x, y, lambda g: g.compute())
        mine = ex.spread(x, ex.moments_brontel).compute().reshape(-1, 3)
        numpy = ex.spread(x, ex.moments_numpy).compute().reshape(-1, 3)
    ex.check(results)
    assert results["chain brontel"][0] == results["chain numpy"][0]
    np.testing.assert_allclose(mine, numpy, rtol=1e-13)
    assert results["spread numpy"][0] == pytest.approx(np.var(x.compute()), rel=1e-13)


def test_worker_processes():
    distributed = pytest.importorskip("dask.distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        client.run(ex.serial_blocks)
        x, y = client.persist(ex.data(N, BLOCKS))
        ex.check(ex.run_all(x, y, lambda g: client.compute(g).result()))
        # brontel arrays go to a worker and come back, with their layout
        a = bt.array(np.arange(6.0).reshape(2, 3)).T
        back = client.submit(lambda v: v * 2.0, a).result()
        assert np.asarray(back).tolist() == (np.arange(6.0).reshape(2, 3).T * 2.0).tolist()
        assert back.shape == (3, 2)
