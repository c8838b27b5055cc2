"""Files written by Pillow, read by the velmora tool and by imread (which share the
tool's decoder), and files they write read back by Pillow."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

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
    # A file larger than any image within the cap is refused before it is read.
    with open(tmp_path / "huge.png", "wb") as huge:  # sparse: 64 MiB that take no room
        huge.write(b"\x89PNG")
        huge.truncate(2000 * 8 + (64 << 20) + 1)
    with pytest.raises(ValueError, match=r"larger than any image within the cap of 2000 pixels"):
        velmora.imread(tmp_path / "huge.png", max_pixels=2000)
    for cap in (0, 2**28 + 1):
        with pytest.raises(ValueError, match=r"max_pixels needs a count of 1\.\.268435456"):
            velmora.imread(tmp_path / "big.png", max_pixels=cap)
    with pytest.raises(FileNotFoundError, match="cannot read .*No such file"):
        velmora.imread(tmp_path / "missing.png")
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


def run_python(code, *arguments):
    result = subprocess.run([sys.executable, "-c", code, *map(str, arguments)],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


# Run in a child process: SIGXFSZ ignored and a file size limit, so that a write past
# the limit fails as a full disk would; or, when the test runs as root (who may write
# any file), as an unprivileged user once the libraries are loaded.
_LIMITED_WRITE = """
import resource, signal, sys
import numpy as np
import velmora
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))
noise = np.random.default_rng(1).integers(0, 256, (128, 128, 4), np.uint8)
try:
    velmora.imwrite(sys.argv[1], noise, compression=0)
except OSError as error:
    print(type(error).__name__, error)
"""
_UNPRIVILEGED_WRITE = """
import os, sys
import numpy as np
import velmora
from velmora._library import load_imageio
velmora.load_library(), load_imageio()
if os.getuid() == 0:
    os.setgroups([]), os.setgid(65534), os.setuid(65534)
try:
    velmora.imwrite(sys.argv[1], np.zeros((2, 3, 4), np.uint8))
except OSError as error:
    print(type(error).__name__, error)
"""


def test_imwrite_writes_all_or_nothing_as_the_tool_does(tmp_path):
    image = velmora.from_rgb(pattern(5, 4, 3))
    # Through symbolic links (to a file, to a link, to no file yet); the links stay.
    (tmp_path / "real").mkdir()
    (tmp_path / "real/old.png").write_bytes(b"old")
    (tmp_path / "link.png").symlink_to("real/old.png")
    (tmp_path / "chain.png").symlink_to("link.png")
    (tmp_path / "dangling.png").symlink_to(tmp_path / "real/new.png")
    for link in ("link.png", "chain.png", "dangling.png"):
        velmora.imwrite(tmp_path / link, image)
        assert (tmp_path / link).is_symlink(), link
        assert np.array_equal(velmora.imread(tmp_path / link), image), link
    assert (tmp_path / "real/new.png").is_file()

    # The new file replaces the old one whole: a reader of the old one keeps it intact.
    for name in ("held.png", "held.bmp"):
        velmora.imwrite(tmp_path / name, image)
        before = (tmp_path / name).read_bytes()
        (tmp_path / name).chmod(0o640)
        with open(tmp_path / name, "rb") as held:
            velmora.imwrite(tmp_path / name, velmora.invert_colors(image))
            assert held.read() == before, name
        assert np.array_equal(velmora.imread(tmp_path / name), velmora.invert_colors(image))
        assert (tmp_path / name).stat().st_mode & 0o777 == 0o640, name

    # A write that fails part way leaves the old file as it was, and nothing beside it.
    (tmp_path / "full").mkdir()
    target = tmp_path / "full/out.png"
    velmora.imwrite(target, image)
    before = target.read_bytes()
    printed = run_python(_LIMITED_WRITE, target)
    assert printed.startswith(f"OSError [Errno 27] cannot write '{target}': "), printed
    assert target.read_bytes() == before
    assert os.listdir(tmp_path / "full") == ["out.png"]


def test_imwrite_refuses_a_read_only_file_with_the_systems_reason():
    # Not under tmp_path, whose parent only root may enter.
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        (folder / "locked.png").write_bytes(b"old")
        (folder / "locked.png").chmod(0o444)
        (folder / "to-locked.png").symlink_to("locked.png")
        if os.getuid() == 0:
            for path in (folder, folder / "locked.png", folder / "to-locked.png"):
                os.lchown(path, 65534, 65534)
        for name in ("locked.png", "to-locked.png"):
            printed = run_python(_UNPRIVILEGED_WRITE, folder / name)
            assert printed.startswith(f"PermissionError [Errno 13] cannot write "
                                      f"'{folder / name}': Permission denied"), printed
            assert (folder / "locked.png").read_bytes() == b"old"
        assert (folder / "to-locked.png").is_symlink()
