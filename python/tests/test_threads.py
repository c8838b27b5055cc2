"""The GIL is released during calls: exports run in parallel on distinct arrays."""

import threading
import time

import numpy as np

import velmora
from conftest import gray_scene


def test_threads_run_exports_in_parallel_on_distinct_arrays():
    images = [np.tile(gray_scene(seed=i), (20, 12)) for i in range(4)]  # 460 x 444
    expected = [velmora.median_filter_gray(image, 15) for image in images]
    results, spans = [None] * 4, [None] * 4
    barrier = threading.Barrier(5)

    def work(i):
        barrier.wait()
        start = time.perf_counter()
        results[i] = velmora.median_filter_gray(images[i], 15)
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
