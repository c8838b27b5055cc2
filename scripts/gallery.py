#!/usr/bin/env python3
"""Makes docs/gallery.md and docs/gallery/*.png: every operation of the velmora tool
run on one small picture, before and after. The picture is the tool's generated
scene (the demo's: a sky, a disc, a tilted bar, posts and sensor-like noise), as the
repository holds no photograph that may be shared.

    scripts/gallery.py [--tool PATH]          rewrites the page and its pictures
    scripts/gallery.py --check [--tool PATH]  makes them in a scratch folder and fails
                                              when any differs from the committed ones

Only the tool and this script touch the pictures (no other image library), so they
show what the code does; --check, run by CI, keeps them from drifting. The two noise
operations seed the C generator from the clock, so their pictures are checked for
their size only.
"""

import argparse
import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WIDTH, HEIGHT = 128, 96
RANDOM = {"AddRandomNoise", "AddRandomColorDots"}

# Every operation: (name, input, arguments, note). The inputs are made below: the
# scene, its gray plane as a PGM, intermediate results, and BMP files of each depth.
OPERATIONS = [
    ("BinarizeByBrightness", "scene", [], ""),
    ("AddRandomNoise", "scene", ["--level", "40"], "differs on every run"),
    ("AddRandomColorDots", "scene", ["--level", "30"], "differs on every run"),
    ("ConvertToGrayWeighted", "scene", ["--red", "0.2", "--green", "0.2", "--blue", "0.6"], ""),
    ("ConvertToGray", "scene", [], ""),
    ("ApplyPseudoColor", "scene", [], ""),
    ("AdjustChannelOffsets", "scene", ["--red", "60", "--blue", "-40"], ""),
    ("AdjustContrast", "scene", ["--level", "60"], ""),
    ("InvertColors", "scene", [], ""),
    ("ApplyGamma", "scene", ["--power", "0.5"], ""),
    ("KeepDominantChannel", "scene", [], ""),
    ("AutoWhiteBalance", "scene", [], ""),
    ("ConvertRgbToHsi", "scene", [], "H, S, I shown in the R, B, G slots"),
    ("ConvertHsiToRgb", "hsi", [], "the HSI picture back to RGB"),
    ("ConvertRgbToYuv", "scene", [], "Y, U, V shown in the R, G, B slots"),
    ("ConvertYuvToRgb", "yuv", [], "the luma picture back to RGB"),
    ("ComputeChannelMeans", "scene", [], "text"),
    ("CopyRegion32", "scene", ["--left", "40", "--top", "20"], ""),
    ("ConvolveKernel", "scene", ["--kernel", "0,-1,0,-1,5,-1,0,-1,0", "--divisor", "1"],
     "a sharpening kernel"),
    ("ResizeBilinear", "scene", ["--width", "96", "--height", "40"], ""),
    ("ResizeBilinearRegion", "scene", ["--width", "96", "--height", "40"], ""),
    ("ResizeToFit", "scene", ["--width", "96", "--height", "40"], ""),
    ("ComputeHistogram", "scene", [], "text"),
    ("DetectEdgesCanny", "blurred", ["--high-floor", "40", "--high-ratio", "0.8"],
     "on the blurred gray plane, as the pipeline runs it"),
    ("MedianFilter32", "scene", ["--window-width", "5", "--window-height", "5"], ""),
    ("MeanFilter32", "scene", ["--window-width", "5", "--window-height", "5"], ""),
    ("GaussianBlurGray", "scene", ["--sigma", "2"], ""),
    ("ComputeSobelGradients", "scene", [], "magnitude / 4"),
    ("DetectHoughLines", "edges", ["--threshold", "25", "--capacity", "6"],
     "the lines found in the Canny edges, drawn over them"),
    ("ConvertDibTo32", "bmp4", [], "a 4-bit palette BMP"),
    ("Convert24To32", "bmp24", [], "the 24-bit BMP of Convert32To24"),
    ("Convert16To32", "bmp16", [], "a 5-5-5 BMP; fields unscaled, in the converter's order"),
    ("Convert8To32", "bmp8", [], "an 8-bit gray-palette BMP"),
    ("Convert4To32", "bmp4", [], "a 4-bit palette BMP"),
    ("Convert2To32", "bmp2", [], "a 2-bit palette BMP"),
    ("Convert1To32", "bmp1", [], "a 1-bit palette BMP"),
    ("Convert32To24", "scene", [], "written as a 24-bit BMP"),
    ("BinarizeAuto", "scene", [], ""),
    ("ExtractChannel", "scene", ["--channel", "2"], "blue"),
    ("MorphBinary", "binary", ["--mode", "1"], "dilation of the thresholded picture"),
    ("MorphChannels", "scene", ["--keys", "0xFFFFFF", "--mode", "1"], ""),
    ("ThresholdGray", "scene", ["--level", "120"], ""),
    ("ThresholdGrayAuto", "scene", [], ""),
    ("FindRadialEdges", "scene", ["--count", "24", "--x-start", "72", "--x-end", "120",
                                  "--y-first", "8", "--y-last", "56"],
     "the disc's outline, found along rays"),
    ("MedianFilterGray", "scene", ["--window-width", "5", "--window-height", "5"], ""),
    ("ConvertHsiPixelToRgb", "hsi", [], "the HSI picture back to RGB, pixel by pixel"),
    ("ConvertRgbPixelToHsi", "scene", [], ""),
    ("TraceContour", "scene", [], "the border of the bright region"),
    ("SaveBitmap32", "scene", [], "unchanged: written as the library's 32-bit BMP"),
    ("CopyRegion8", "scene", ["--left", "40", "--top", "20"], ""),
    ("EqualizeHistogramRgb", "scene", [], ""),
    ("LoadBitmap32", "scene-bmp", [], "unchanged: read with the library's reader"),
    ("DemosaicBayer", "mosaic", [], "a green-red / blue-green mosaic of the scene"),
    ("SharpenUnsharpMask", "scene", [], ""),
    ("EqualizeLuminance", "scene", [], ""),
]
TEXT = {"ComputeChannelMeans", "ComputeHistogram"}
SHAPES = {"DetectHoughLines", "FindRadialEdges", "TraceContour"}
BMP_OUTPUT = {"SaveBitmap32", "LoadBitmap32", "Convert32To24"}


def run(tool, *arguments):
    result = subprocess.run([str(tool), *map(str, arguments)], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"gallery: velmora {' '.join(map(str, arguments))} failed:\n{result.stderr}")
    return result.stdout


def library_bitmap(path):
    """(width, height, B, G, R, A bytes top-down) of a SaveBitmap32 file."""
    data = path.read_bytes()
    width, height = struct.unpack_from("<ii", data, 18)
    rows = [data[54 + 4 * width * y:54 + 4 * width * (y + 1)] for y in range(height)]
    return width, height, b"".join(reversed(rows))


def write_bmp(path, width, height, bits, indices_or_words, palette):
    """An uncompressed BMP of 1, 2, 4, 8 (palette) or 16 (5-5-5) bits, rows bottom-up."""
    row_bytes = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(height):
        row = bytearray(row_bytes)
        for x in range(width):
            v = indices_or_words[y * width + x]
            if bits == 16:
                struct.pack_into("<H", row, 2 * x, v)
            else:
                bit = x * bits
                row[bit // 8] |= v << (8 - bits - bit % 8)
        rows.append(bytes(row))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + row_bytes * height, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, row_bytes * height,
                       2835, 2835, len(palette), 0)
    path.write_bytes(header + info + table + b"".join(reversed(rows)))


def make_inputs(tool, work):
    """The scene and the derived inputs, in `work`."""
    run(tool, "demo", "--out", work / "demo")
    scene_bmp = work / "scene.bmp"
    run(tool, "run", "ResizeBilinear", work / "demo" / "input.bmp", scene_bmp,
        "--width", WIDTH, "--height", HEIGHT)
    inputs = {"scene-bmp": scene_bmp, "scene": work / "scene.png"}
    run(tool, "run", "SaveBitmap32", scene_bmp, inputs["scene"])
    for name, operation, source, arguments in (
            ("hsi", "ConvertRgbToHsi", "scene", []), ("yuv", "ConvertRgbToYuv", "scene", []),
            ("blurred", "GaussianBlurGray", "scene", ["--sigma", "1.4"]),
            ("edges", "DetectEdgesCanny", "blurred", ["--high-floor", "40", "--high-ratio", "0.8"]),
            ("binary", "ThresholdGrayAuto", "scene", [])):
        inputs[name] = work / f"{name}.png"
        run(tool, "run", operation, inputs[source], inputs[name], *arguments)
    inputs["bmp24"] = work / "scene24.bmp"
    run(tool, "run", "Convert32To24", inputs["scene"], inputs["bmp24"])
    width, height, bgra = library_bitmap(scene_bmp)
    pixels = [bgra[i:i + 4] for i in range(0, len(bgra), 4)]
    luma = [(p[2] * 30 + p[1] * 59 + p[0] * 11) // 100 for p in pixels]
    for bits in (1, 2, 4, 8):
        levels = 1 << bits
        palette = [(255 * i // (levels - 1),) * 3 for i in range(levels)]
        if bits == 4:  # a colour palette: a warm-to-cold ramp
            palette = [(255 - 16 * i, 60 + 12 * i, 16 * i) for i in range(16)]
        inputs[f"bmp{bits}"] = work / f"scene{bits}.bmp"
        write_bmp(inputs[f"bmp{bits}"], width, height, bits,
                  [v * levels // 256 for v in luma], palette)
    inputs["bmp16"] = work / "scene16.bmp"
    write_bmp(inputs["bmp16"], width, height, 16,
              [(p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3 for p in pixels], [])
    # Green-red / blue-green: even rows G R G R, odd rows B G B G.
    mosaic = bytearray()
    for y in range(height):
        for x in range(width):
            b, g, r, _ = pixels[y * width + x]
            mosaic.append((g if x % 2 == 0 else r) if y % 2 == 0 else (b if x % 2 == 0 else g))
    inputs["mosaic"] = work / "mosaic.pgm"
    inputs["mosaic"].write_bytes(b"P5\n%d %d\n255\n" % (width, height) + bytes(mosaic))
    return inputs


def shown(tool, path, out):
    """A PNG of an input (BMP and PGM files are converted by the tool)."""
    if path.suffix == ".png":
        shutil.copyfile(path, out)
    else:
        run(tool, "run", "AdjustChannelOffsets", path, out, "--compression", 9)


def gallery_row(tool, operation, inputs, before, work, pictures):
    """Runs one operation and returns its row of the page."""
    name, source, arguments, note = operation
    picture = f"{name}.png"
    if name in TEXT:
        text = run(tool, "run", name, inputs[source], work / f"{name}.txt", *arguments)
        lines = text.split("\n")
        if name == "ComputeHistogram":
            counts = [int(line.split()[1]) for line in lines if line]
            peak = max(range(256), key=counts.__getitem__)
            text = (f"{sum(1 for c in counts if c)} levels in use, the most common "
                    f"{peak} ({counts[peak]} pixels)")
        else:
            text = ", ".join(line for line in lines if line)
        after = f"`{text}`"
    elif name in SHAPES:
        run(tool, "run", name, inputs[source], work / f"{name}.txt", *arguments,
            "--overlay", pictures / picture, "--compression", 9)
        after = f"![{name}](gallery/{picture})"
    elif name in BMP_OUTPUT:
        run(tool, "run", name, inputs[source], work / f"{name}.bmp", *arguments)
        shown(tool, work / f"{name}.bmp", pictures / picture)
        after = f"![{name}](gallery/{picture})"
    else:
        run(tool, "run", name, inputs[source], pictures / picture, *arguments,
            "--compression", 9)
        after = f"![{name}](gallery/{picture})"
    options = " ".join(map(str, arguments))
    return (f"| `{name}` {options and f'`{options}`'} | "
            f"![before](gallery/{before[source]}) | {after} | {note} |")


def make(tool, out):
    """Writes gallery.md and gallery/ under `out` (the docs folder or a scratch one)."""
    pictures = out / "gallery"
    shutil.rmtree(pictures, ignore_errors=True)
    pictures.mkdir(parents=True)
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        inputs = make_inputs(tool, work)
        before = {}
        for name, path in inputs.items():
            if name in ("scene-bmp",):
                continue
            before[name] = f"input-{name}.png"
            shown(tool, path, pictures / before[name])
        before["scene-bmp"] = before["scene"]
        # The operations are independent: they run side by side.
        with ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
            rows = list(pool.map(lambda op: gallery_row(tool, op, inputs, before, work, pictures),
                                 OPERATIONS))
    page = [
        "# Gallery",
        "",
        "Every operation of the `velmora` tool on one small picture, before and after,",
        f"at {WIDTH} x {HEIGHT} pixels. The picture is the tool's generated scene (the",
        "demo's), not a photograph: the repository holds none that may be shared. Gray",
        "operations work on its gray plane (`ConvertToGray`, then the red channel), and",
        "text results are quoted. `scripts/gallery.py` makes this page with the tool;",
        "CI reruns it with `--check`, so the pictures show what the code does now. The",
        "two noise operations seed the C library's generator from the clock: theirs",
        "differ on every run.",
        "",
        "| operation | before | after | |",
        "|---|---|---|---|",
        *rows,
        "",
    ]
    (out / "gallery.md").write_text("\n".join(page))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", default=ROOT / "build" / "release" / "tools" / "velmora")
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    if not options.check:
        make(options.tool, ROOT / "docs")
        return
    with tempfile.TemporaryDirectory() as scratch:
        fresh = Path(scratch)
        make(options.tool, fresh)
        committed = ROOT / "docs"
        names = sorted(p.name for p in (fresh / "gallery").iterdir())
        kept = sorted(p.name for p in (committed / "gallery").iterdir())
        problems = [] if names == kept else [f"pictures differ in name: {names} vs {kept}"]
        if (fresh / "gallery.md").read_text() != (committed / "gallery.md").read_text():
            problems.append("gallery.md differs")
        for name in names:
            a, b = fresh / "gallery" / name, committed / "gallery" / name
            if not b.exists():
                continue
            same = a.stat().st_size > 0 if Path(name).stem in RANDOM else filecmp.cmp(
                a, b, shallow=False)
            if not same:
                problems.append(f"gallery/{name} differs")
        if problems:
            sys.exit("gallery: the committed gallery is stale (run scripts/gallery.py):\n  "
                     + "\n  ".join(problems))
        print(f"gallery check: {len(names)} pictures and the page agree with the tool")


if __name__ == "__main__":
    main()
