"""velmora.dask on a real cluster of two worker processes: every tiled export against
the whole-image call for several chunk layouts (chunks smaller than the halo and a
single chunk among them), a library failure carried back from a worker, and many
images mapped as a bag, against serial calls."""

import os
import subprocess
import sys
from functools import partial

import numpy as np
import pytest

import dask
import dask.array as da
from distributed import Client, LocalCluster

import velmora
import velmora.dask as vd
from velmora import VelmoraError


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    with Client(cluster) as connected:
        yield connected
    cluster.close()


def _scene(height, width, channels, seed):
    """Smooth areas, sharp edges and noise, so every halo and border rule shows."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = (x * 5 + y * 3) % 256
    base = np.where((x // 9 + y // 7) % 2 == 0, base, 255 - base)
    planes = [(base + rng.integers(0, 40, (height, width)) * (c + 1)) % 256
              for c in range(channels)]
    return np.stack(planes, axis=-1).astype(np.uint8) if channels > 1 else planes[0].astype(
        np.uint8)


IMAGE = _scene(35, 31, 4, 1)
GRAY = _scene(36, 30, 1, 2)  # even sides for the mosaic
KEYS = np.where(_scene(36, 30, 1, 3) > 100, 255, 0).astype(np.uint8)

# Every tiled export with arguments that exercise its halo.
CASES = [
    ("BinarizeByBrightness", IMAGE, (100, 0x102030, 0xFFEEDD)),
    ("ConvertToGrayWeighted", IMAGE, (0.2, 0.5, 0.3)),
    ("ConvertToGray", IMAGE, ()),
    ("ApplyPseudoColor", IMAGE, ()),
    ("AdjustChannelOffsets", IMAGE, (40, -30, 7)),
    ("AdjustContrast", IMAGE, (-50,)),
    ("InvertColors", IMAGE, ()),
    ("ApplyGamma", IMAGE, (0.6,)),
    ("KeepDominantChannel", IMAGE, ()),
    ("ThresholdGray", GRAY, (120, 3, 250)),
    ("ConvertRgbToHsi", IMAGE, ()),
    ("ConvertHsiToRgb", IMAGE, ()),
    ("ConvertRgbToYuv", IMAGE, ()),
    ("ConvertYuvToRgb", IMAGE, ()),
    ("ExtractChannel", IMAGE, (2,)),
    ("ConvolveKernel", IMAGE, (np.arange(15.0).reshape(3, 5) - 6, 5.0)),
    ("MedianFilter32", IMAGE, ((5, 7),)),
    ("MeanFilter32", IMAGE, ((9, 3),)),
    ("MedianFilterGray", GRAY, ((3, 11),)),
    ("MedianFilterGray", GRAY, ((1, 3),)),
    ("GaussianBlurGray", GRAY, (0.6,)),
    ("GaussianBlurGray", GRAY, (2.2,)),
    ("SharpenUnsharpMask", IMAGE, ()),
    ("MorphBinary", KEYS, (255, 0, velmora.ERODE)),
    ("MorphBinary", KEYS, (255, 7, velmora.DILATE)),
    ("MorphChannels", IMAGE, (0x00FF00, 0x000000, velmora.DILATE)),
    ("ComputeSobelGradients", GRAY, ()),
    ("DemosaicBayer", GRAY, ()),
]

# Chunks larger than every halo, smaller than most (in both directions and in one), and
# a single chunk.
LAYOUTS = [(16, 20), (7, 5), (2, 100), (100, 3), (100, 100)]


def test_every_export_is_tiled_or_refused_with_its_reason():
    names = {export.name for export in velmora.EXPORTS}
    assert set(vd.TILED) | set(vd.REFUSED) == names
    assert not set(vd.TILED) & set(vd.REFUSED)
    assert {name for name, _, _ in CASES} == set(vd.TILED)
    image = da.zeros((8, 8, 4), dtype=np.uint8)
    for name, reason in vd.REFUSED.items():
        with pytest.raises(ValueError, match="cannot run tile by tile") as refused:
            vd.tiled(name, image)
        assert reason in str(refused.value)


@pytest.mark.parametrize("name, image, args", CASES, ids=[c[0] for c in CASES])
def test_tiled_equals_the_whole_image_call(client, name, image, args):
    whole = vd.TILED[name].function(image, *args)
    results = []
    for rows, columns in LAYOUTS:
        chunked = da.from_array(image, chunks=(rows, columns) + image.shape[2:])
        result = vd.tiled(name, chunked, *args)
        planes = tuple(result) if isinstance(result, tuple) else (result,)
        assert all(p.chunks[:2] == chunked.chunks[:2] for p in planes), "the layout is kept"
        results.append(planes)
    computed = client.compute(results, sync=True)
    expected = tuple(whole) if isinstance(whole, tuple) else (whole,)
    for (rows, columns), planes in zip(LAYOUTS, computed):
        for want, got in zip(expected, planes):
            assert got.dtype == want.dtype and np.array_equal(got, want), (rows, columns)


def test_names_and_functions_reach_the_same_export(client):
    chunked = da.from_array(GRAY, chunks=(10, 10))
    by_name = vd.tiled("median_filter_gray", chunked, 5)
    by_function = vd.tiled(velmora.median_filter_gray, chunked, window=5)
    assert vd.halo("MedianFilterGray", (5, 3)) == (1, 2)
    assert vd.halo(velmora.gaussian_blur, 1.0) == (3, 3)
    assert np.array_equal(by_name.compute(), by_function.compute())


def test_a_failing_tile_raises_the_library_error_from_the_worker(client):
    chunked = da.from_array(IMAGE, chunks=(20, 20, 4))
    with pytest.raises(VelmoraError, match="MedianFilter32 returned 0") as failed:
        client.compute(vd.tiled("MedianFilter32", chunked, (4, 3)), sync=True)
    assert failed.value.export == "MedianFilter32"
    # The window must be narrower than the whole image, not than a tile.
    with pytest.raises(VelmoraError, match="MedianFilterGray"):
        client.compute(vd.tiled("MedianFilterGray", da.from_array(GRAY[:, :9], chunks=3),
                                (9, 3)), sync=True)
    with pytest.raises(TypeError, match="uint8"):
        vd.tiled("InvertColors", da.zeros((4, 4, 4), dtype=np.int32))


def test_many_arrays_and_files_match_serial_calls(client, tmp_path):
    blur_then_edges = vd.chain(partial(velmora.gaussian_blur, sigma=1.2),
                               partial(velmora.canny, high=0.8, low=0.4))
    arrays = [_scene(40 + i, 50 - i, 1, i) for i in range(6)]
    results = vd.map_arrays(blur_then_edges, arrays).compute()
    assert all(np.array_equal(r, blur_then_edges(a)) for r, a in zip(results, arrays))

    sources = []
    for i in range(5):
        path = tmp_path / f"picture{i}.{('png', 'bmp')[i % 2]}"
        picture = _scene(30, 20 + i, 4, i)
        picture[..., 3] = 255  # opaque: a BMP of the library's own kind
        velmora.imwrite(path, picture)
        sources.append(path)
    sharpen = vd.chain(velmora.invert_colors, partial(velmora.median_filter, window=3))
    written = vd.map_files(sharpen, sources, tmp_path / "out").compute()
    assert written == [str(tmp_path / "out" / p.name) for p in sources]
    for source, target in zip(sources, written):
        assert np.array_equal(velmora.imread(target), sharpen(velmora.imread(source)))
    assert sorted(os.listdir(tmp_path / "out")) == sorted(p.name for p in sources)
    # The library's own BMP reader and writer, and another output format.
    bitmaps = vd.map_files(velmora.invert_colors, sources[1::2], tmp_path / "bmp", suffix=".bmp",
                           read=velmora.load_bitmap, write=velmora.save_bitmap).compute()
    for source, target in zip(sources[1::2], bitmaps):
        assert np.array_equal(velmora.load_bitmap(target),
                              velmora.invert_colors(velmora.load_bitmap(source)))

    with pytest.raises(ValueError, match="not written over"):
        vd.map_files(sharpen, sources, tmp_path)
    failing = vd.map_files(partial(velmora.median_filter, window=99), sources[:1],
                           tmp_path / "failed")
    with pytest.raises(VelmoraError, match="MedianFilter32"):
        failing.compute()
    assert os.listdir(tmp_path / "failed") == []


def test_importing_without_dask_says_what_is_missing():
    code = "import sys; sys.modules['dask'] = None\ntry:\n import velmora.dask\n" \
           "except ImportError as e: print(e)"
    shown = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert "velmora.dask needs Dask" in shown.stdout, shown.stderr
