"""Pixel formats, channels, BMP files and demosaicing against the C exports."""

import numpy as np
import pytest

import velmora
from conftest import P, gray_scene, scene

RNG = np.random.default_rng(11)
PALETTE = RNG.integers(0, 2**32, 256, dtype=np.uint32)
WIDTH, HEIGHT = 13, 5

# Python function, bits, with palette, C export.
CONVERTERS = [
    (velmora.convert_24_to_32, 24, False, "Convert24To32"),
    (velmora.convert_16_to_32, 16, False, "Convert16To32"),
    (velmora.convert_8_to_32, 8, True, "Convert8To32"),
    (velmora.convert_4_to_32, 4, True, "Convert4To32"),
    (velmora.convert_2_to_32, 2, True, "Convert2To32"),
    (velmora.convert_1_to_32, 1, True, "Convert1To32"),
]


def rows(bits):
    return RNG.integers(0, 256, (HEIGHT, velmora.row_bytes(WIDTH, bits)), dtype=np.uint8)


@pytest.mark.parametrize("function, bits, paletted, export", CONVERTERS,
                         ids=[case[3] for case in CONVERTERS])
def test_row_converters_match_the_c_export(c, function, bits, paletted, export):
    source = rows(bits)
    expected = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    head = (P(source), P(PALETTE)) if paletted else (P(source),)
    assert getattr(c, export)(*head, WIDTH, HEIGHT, P(expected)) == 1
    arguments = (PALETTE,) if paletted else ()
    assert np.array_equal(function(source, WIDTH, *arguments), expected)
    # The same palette as B, G, R, A bytes.
    if paletted:
        entries = PALETTE.view(np.uint8).reshape(256, 4)
        assert np.array_equal(function(source, WIDTH, entries), expected)


@pytest.mark.parametrize("bits", [1, 2, 4, 8, 16, 24, 32])
def test_dib_conversion_matches_the_c_export(c, bits):
    source = rows(bits)
    expected = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    assert c.ConvertDibTo32(P(source), P(PALETTE), WIDTH, HEIGHT, bits, P(expected)) == 1
    palette = PALETTE if bits <= 8 else None
    assert np.array_equal(velmora.convert_dib_to_32(source, WIDTH, bits, palette), expected)


def test_image_to_24_bits_and_channels_match_the_c_export(c, image):
    expected = np.zeros((23, velmora.row_bytes(37, 24)), np.uint8)
    assert c.Convert32To24(P(image), 37, 23, P(expected)) == 1
    assert np.array_equal(velmora.convert_32_to_24(image), expected)
    for channel in range(4):
        expected = np.zeros((23, 37), np.uint8)
        assert c.ExtractChannel(P(image), 37, 23, channel, P(expected)) == 1
        assert np.array_equal(velmora.extract_channel(image, channel), expected)


def test_demosaic_matches_the_c_export(c):
    mosaic = gray_scene(8, 12)
    expected = np.zeros((8, 12, 4), np.uint8)
    assert c.DemosaicBayer(P(mosaic), 12, 8, P(expected)) == 1
    assert np.array_equal(velmora.demosaic_bayer(mosaic), expected)


def test_bitmap_files_match_the_c_exports(c, tmp_path, image):
    ours, theirs = tmp_path / "ours.bmp", tmp_path / "théirs.bmp"
    velmora.save_bitmap(ours, image)
    name = (str(theirs) + "\0").encode("utf-16-le")
    assert c.SaveBitmap32(name, P(image), 37, 23) == 1
    assert ours.read_bytes() == theirs.read_bytes()
    assert np.array_equal(velmora.load_bitmap(theirs), image)
    assert np.array_equal(velmora.load_bitmap(str(ours).encode()), image)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_loading_many_bitmaps_leaks_nothing(tmp_path):
    whole, short = tmp_path / "whole.bmp", tmp_path / "short.bmp"
    velmora.save_bitmap(whole, scene(512, 512))  # 1 MiB of pixels
    # Loading a file with fewer pixel bytes than its header claims fails after the
    # buffer was handed out; it must be released too.
    short.write_bytes(whole.read_bytes()[:-1000])
    velmora.load_bitmap(whole)
    before = resident_bytes()
    for _ in range(300):
        assert velmora.load_bitmap(whole).shape == (512, 512, 4)
        with pytest.raises(velmora.VelmoraError, match="LoadBitmap32"):
            velmora.load_bitmap(short)
    assert resident_bytes() - before < 64 << 20  # leaking would hold 600 MiB
