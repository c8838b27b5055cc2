"""Files written by Pillow, read by the velmora tool and by imread (which share the
tool's decoder), and files they write read back by Pillow."""

import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image, ImageOps

import velmora
from conftest import located


@pytest.fixture(scope="module")
def tool():
    return located("VELMORA_TOOL", "build/release/tools/velmora")


def run(tool, *arguments):
    return subprocess.run([str(tool), *map(str, arguments)], capture_output=True, text=True)


def tool_rgba(tool, path, tmp_path, *options):
    """The picture as the tool reads it: an unchanging operation, written as PNG."""
    out = tmp_path / "tool-out.png"
    result = run(tool, "run", "AdjustChannelOffsets", path, out, *options)
    assert result.returncode == 0, result.stderr
    return np.asarray(Image.open(out).convert("RGBA"))


def pattern(width, height, channels=4, seed=3):
    rng = np.random.default_rng(seed)
    return rng.integers(0, 256, (height, width, channels), dtype=np.uint8)


@pytest.mark.parametrize("orientation", range(1, 9))
def test_exif_orientation_is_applied_as_viewers_do(tool, tmp_path, orientation):
    stored = Image.fromarray(pattern(7, 4, 3), "RGB")
    exif = Image.Exif()
    exif[0x0112] = orientation
    for suffix in ("png", "tif"):
        stored.save(tmp_path / f"in.{suffix}", exif=exif.tobytes())
    # Pillow turns PNG files (its TIFF reader leaves the orientation to the caller).
    shown = np.asarray(ImageOps.exif_transpose(Image.open(tmp_path / "in.png")).convert("RGBA"))
    kept = np.asarray(stored.convert("RGBA"))
    for path in (tmp_path / "in.png", tmp_path / "in.tif"):
        assert np.array_equal(tool_rgba(tool, path, tmp_path), shown), path.name
        assert np.array_equal(velmora.to_rgba(velmora.imread(path)), shown), path.name
        assert np.array_equal(tool_rgba(tool, path, tmp_path, "--keep-orientation"), kept)
        assert np.array_equal(velmora.to_rgba(velmora.imread(path, keep_orientation=True)),
                              kept), path.name


def test_a_phone_jpeg_held_upright_comes_out_upright(tool, tmp_path):
    # Stored 61 wide and 83 high, orientation 6: viewers show 83 x 61.
    exif = Image.Exif()
    exif[0x0112] = 6
    path = tmp_path / "phone.jpg"
    Image.fromarray(pattern(61, 83, 3), "RGB").save(path, exif=exif.tobytes(), quality=95)
    shown = np.asarray(ImageOps.exif_transpose(Image.open(path)).convert("RGBA"))
    assert shown.shape[:2] == (61, 83)
    for picture in (tool_rgba(tool, path, tmp_path), velmora.to_rgba(velmora.imread(path))):
        assert picture.shape == shown.shape
        assert np.abs(picture.astype(int) - shown).max() <= 2  # both decode with libjpeg
    assert tool_rgba(tool, path, tmp_path, "--keep-orientation").shape[:2] == (83, 61)


def test_tiff_alpha_is_read_as_stored(tool, tmp_path):
    rgba = pattern(73, 69)
    path = tmp_path / "alpha.tif"
    Image.fromarray(rgba, "RGBA").save(path)  # unassociated alpha (ExtraSamples 2)
    assert np.array_equal(tool_rgba(tool, path, tmp_path), rgba)
    assert np.array_equal(velmora.to_rgba(velmora.imread(path)), rgba)
    # Inverting twice gives the original back.
    once, twice = tmp_path / "once.tif", tmp_path / "twice.tif"
    assert run(tool, "run", "InvertColors", path, once).returncode == 0
    assert run(tool, "run", "InvertColors", once, twice).returncode == 0
    assert np.array_equal(np.asarray(Image.open(twice)), rgba)


def test_associated_tiff_alpha_is_divided_out(tmp_path):
    rgba = pattern(9, 5)
    rgba[..., 3] = np.maximum(rgba[..., 3], 128)
    alpha = rgba[..., 3:].astype(np.float64)
    premultiplied = rgba.copy()
    premultiplied[..., :3] = np.round(rgba[..., :3] * alpha / 255)
    path = tmp_path / "associated.tif"
    Image.fromarray(premultiplied, "RGBA").save(path)
    data = path.read_bytes()
    unassociated = bytes.fromhex("5201 0300 01000000 0200")  # ExtraSamples = 2, little-endian
    assert data.count(unassociated) == 1
    path.write_bytes(data.replace(unassociated, bytes.fromhex("5201 0300 01000000 0100")))
    result = velmora.to_rgba(velmora.imread(path))
    assert np.array_equal(result[..., 3], rgba[..., 3])
    assert np.abs(result.astype(int) - rgba).max() <= 1


def test_bmp_alpha_written_by_the_tool_and_imwrite_reads_back_in_pillow(tool, tmp_path):
    rgba = pattern(11, 6)
    Image.fromarray(rgba, "RGBA").save(tmp_path / "in.png")
    assert run(tool, "run", "AdjustChannelOffsets", tmp_path / "in.png",
               tmp_path / "tool.bmp").returncode == 0
    velmora.imwrite(tmp_path / "imwrite.bmp", velmora.from_rgb(rgba))
    for name in ("tool.bmp", "imwrite.bmp"):
        back = Image.open(tmp_path / name)
        assert back.mode == "RGBA", name
        assert np.array_equal(np.asarray(back), rgba), name
        assert np.array_equal(tool_rgba(tool, tmp_path / name, tmp_path), rgba), name
    # Opaque images stay SaveBitmap32 files, byte for byte.
    opaque = velmora.from_rgb(rgba[..., :3])
    velmora.imwrite(tmp_path / "opaque.bmp", opaque)
    velmora.save_bitmap(tmp_path / "export.bmp", np.ascontiguousarray(opaque[::-1]))
    assert (tmp_path / "opaque.bmp").read_bytes() == (tmp_path / "export.bmp").read_bytes()


@pytest.mark.parametrize("name, mode", [("gray.png", "L"), ("gray.jpg", "L"),
                                        ("gray.tif", "L"), ("gray-alpha.png", "LA"),
                                        ("gray-alpha.tif", "LA"), ("palette.bmp", "P")])
def test_gray_files_keep_their_levels(tool, tmp_path, name, mode):
    levels = np.full((4, 6), 13, np.uint8)
    picture = Image.fromarray(levels, "L")
    if mode == "LA":
        picture = Image.merge("LA", (picture, Image.fromarray(levels + 100, "L")))
    path = tmp_path / name
    picture.save(path)
    image = velmora.imread(path)
    assert image.is_gray
    assert np.array_equal(velmora.imread_gray(path), levels)
    out = tmp_path / "out.png"
    result = run(tool, "run", "ThresholdGray", path, out, "--level", 13)
    assert result.returncode == 0, result.stderr
    assert (np.asarray(Image.open(out).convert("L")) == 255).all()


def test_imread_reads_what_the_tool_reads(tool, tmp_path):
    files = {"bmp": ("P", "bmp"), "png16": ("I;16", "png"), "webp": ("RGBA", "webp"),
             "ppm": ("RGB", "ppm")}
    for name, (mode, suffix) in files.items():
        path = tmp_path / f"{name}.{suffix}"
        data = pattern(10, 7, 4)
        if mode == "I;16":
            Image.fromarray(data[..., 0].astype(np.uint16) * 257 + 5).save(path)
        elif mode == "P":
            Image.fromarray(data[..., :3], "RGB").quantize(16).save(path)
        else:
            Image.fromarray(data if mode == "RGBA" else data[..., :3], mode).save(
                path, **({"lossless": True} if suffix == "webp" else {}))
        assert np.array_equal(velmora.to_rgba(velmora.imread(path)),
                              tool_rgba(tool, path, tmp_path)), name


def test_imread_refuses_with_the_tools_reasons(tmp_path):
    (tmp_path / "text.png").write_text("not an image")
    with pytest.raises(ValueError, match="not a supported image"):
        velmora.imread(tmp_path / "text.png")
    Image.new("RGB", (300, 200)).save(tmp_path / "big.png")
    with pytest.raises(ValueError, match=r"300 x 200 pixels is more than the cap of 1000"):
        velmora.imread(tmp_path / "big.png", max_pixels=1000)
    with pytest.raises(ValueError, match="PGM holds gray images"):
        velmora.imwrite(tmp_path / "c.pgm", velmora.from_rgb(pattern(3, 2, 3)))
    with pytest.raises(ValueError, match="unknown format"):
        velmora.imwrite(tmp_path / "x.xyz", velmora.from_rgb(pattern(3, 2, 3)))


def test_a_damaged_opencv_library_is_named(tmp_path):
    # An empty file where the loader looks first stands for a broken install.
    (tmp_path / "libopencv_imgproc.so.406").write_bytes(b"")
    environment = {**os.environ, "LD_LIBRARY_PATH": str(tmp_path)}
    result = subprocess.run([sys.executable, "-c",
                             "import velmora; velmora.load_library()"],
                            capture_output=True, text=True, env=environment)
    assert result.returncode != 0
    assert "it needs libopencv_imgproc.so.406" in result.stderr, result.stderr
    assert "libopencv-imgproc406" in result.stderr
