"""The GIL is released during calls: exports run in parallel on distinct arrays."""

import threading
import time

import numpy as np

import velmora
from conftest import scene

# A fractional 9 x 9 kernel keeps the convolution in double arithmetic on every kernel
# level, so one call on 1380 x 1480 pixels lasts long enough (tens of milliseconds)
# for the timing below.
KERNEL = np.full((9, 9), 1.0 / 81.0)


def filtered(image):
    return velmora.convolve(image, KERNEL)


def test_threads_run_exports_in_parallel_on_distinct_arrays():
    images = [np.ascontiguousarray(np.tile(scene(seed=i), (60, 40, 1))) for i in range(4)]
    expected = [filtered(image) for image in images]
    results, spans = [None] * 4, [None] * 4
    barrier = threading.Barrier(5)

    def work(i):
        barrier.wait()
        start = time.perf_counter()
        results[i] = filtered(images[i])
        spans[i] = (start, time.perf_counter())

    workers = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for worker in workers:
        worker.start()
    barrier.wait()
    # This thread keeps taking the time while the workers run. A call that held the
    # GIL would stop it for its whole length, so none of the stamps could fall in
    # the middle of a worker's call.
    stamps = []
    while any(worker.is_alive() for worker in workers):
        stamps.append(time.perf_counter())
        time.sleep(0.001)
    stamps = np.array(stamps)

    assert all(np.array_equal(r, e) for r, e in zip(results, expected))
    for start, end in spans:
        quarter = (end - start) / 4
        inside = np.count_nonzero((stamps > start + quarter) & (stamps < end - quarter))
        assert inside >= 10, (end - start, inside)
    assert max(start for start, _ in spans) < min(end for _, end in spans)
