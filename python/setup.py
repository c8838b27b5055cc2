"""Builds the package, bundling the shared library when VELMORA_LIBRARY_DIR names
a folder that holds it (an install prefix's lib/, for example); without it the
package loads the library through VELMORA_LIBRARY or the system's search path."""

import os
import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

# The library, its support library and the explainer of argument checks.
LIBRARIES = ("libvelmora.so.1", "libtharnic.so.1", "libvelmora_explain.so.1") if os.name != "nt" \
    else ("Velmora.dll", "Tharnic.dll", "VelmoraExplain.dll")
# The tool's image file reader and writer, for imread and imwrite (no Windows build).
OPTIONAL = ("libvelmora_imageio.so.1",) if os.name != "nt" else ()
SOURCE = os.environ.get("VELMORA_LIBRARY_DIR")


def bundled():
    if not SOURCE:
        return []
    files = [Path(SOURCE) / name for name in LIBRARIES]
    missing = [str(f) for f in files if not f.exists()]
    if missing:
        raise SystemExit(f"VELMORA_LIBRARY_DIR lacks {', '.join(missing)}")
    return files + [Path(SOURCE) / name for name in OPTIONAL if (Path(SOURCE) / name).exists()]


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        target = Path(self.build_lib) / "velmora" / "_lib"
        shutil.rmtree(target, ignore_errors=True)  # no copy left from an earlier build
        for library in bundled():
            target.mkdir(parents=True, exist_ok=True)
            # Copied by content: the build tree's names are symbolic links.
            shutil.copyfile(library, target / library.name)


class PlatformDistribution(Distribution):
    # A bundled library ties the wheel to this platform.
    def has_ext_modules(self):
        return bool(SOURCE)


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=PlatformDistribution)
