#!/usr/bin/env bash
# Cross-builds Velmora.dll and Tharnic.dll for 64-bit Windows with mingw-w64 and runs
# the test suite under wine64, then the cross-platform battery: the same calls of every
# export through the Linux build and through the Windows build, compared hash by hash.
#
# Installs what it needs (as root with apt-get): mingw-w64, wine64, the mingw zlib,
# and OpenCV's Debian source (through a deb-src entry derived from the machine's own
# package sources). OpenCV (core, imgproc, imgcodecs without external codecs) and
# GoogleTest are cross-built once into build/windows-deps/install; a later run reuses
# them. Everything else lands in build/windows (programs and DLLs in build/windows/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs=${JOBS:-$(nproc)}
deps="$root/build/windows-deps"
toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"

step() { printf '== %s\n' "$*"; }
fail_with_log() {
  tail -n 30 "$1" >&2
  echo "failed; the whole log is $1" >&2
  exit 1
}

install_packages() {
  local packages=(mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix wine64
                  libz-mingw-w64-dev googletest dpkg-dev xz-utils cmake ninja-build)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "The Windows build needs these packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  step "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# apt-get source needs deb-src entries: one is made from each deb entry of the
# machine's own sources, so the source comes from where its packages come from.
ensure_source_entries() {
  local list=/etc/apt/sources.list.d/velmora-deb-src.sources
  if apt-get source --print-uris opencv >/dev/null 2>&1; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt-get source opencv needs deb-src entries; run this script as root once" >&2
    exit 1
  fi
  step "adding deb-src entries for apt-get source"
  : > "$list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$list" ] || continue
    grep -q '^Types:.*\bdeb\b' "$f" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >> "$list"
    printf '\n' >> "$list"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/velmora-deb-src.list || true
  fi
  apt-get update -qq
}

build_opencv() {
  [ -f "$deps/install/lib/cmake/opencv4/OpenCVConfig.cmake" ] && return 0
  ensure_source_entries
  step "OpenCV source (apt-get source opencv)"
  rm -rf "$deps/opencv-src" "$deps/opencv-build"
  mkdir -p "$deps/opencv-src"
  (cd "$deps/opencv-src" && apt-get source --download-only opencv >"$deps/opencv-source.log" 2>&1) ||
    fail_with_log "$deps/opencv-source.log"
  local tarball
  tarball=$(ls "$deps"/opencv-src/opencv_*.orig.tar.* | grep -v contrib | head -1)
  tar -xf "$tarball" -C "$deps/opencv-src"
  local source
  source=$(find "$deps/opencv-src" -mindepth 1 -maxdepth 1 -type d -name 'opencv*' | head -1)
  step "OpenCV for mingw-w64: core, imgproc, imgcodecs (no external codecs), static"
  # No parallel framework: the library starts no threads. No external image codecs
  # (Debian's source bundles none): imgcodecs keeps only its own BMP, PNM, HDR, PFM
  # and Sun raster coders.
  cmake -G Ninja -S "$source" -B "$deps/opencv-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/install" \
    -DBUILD_LIST=core,imgproc,imgcodecs -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF \
    -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_ZLIB=OFF \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF \
    -DWITH_PTHREADS_PF=OFF -DWITH_OPENMP=OFF -DWITH_TBB=OFF -DWITH_HPX=OFF \
    -DWITH_WIN32UI=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF -DWITH_DIRECTX=OFF -DWITH_FFMPEG=OFF \
    -DWITH_GSTREAMER=OFF -DWITH_1394=OFF -DWITH_OPENVINO=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF \
    -DWITH_OPENEXR=OFF -DWITH_PNG=OFF -DWITH_JPEG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF \
    -DWITH_JASPER=OFF -DWITH_OPENJPEG=OFF -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_QUIRC=OFF \
    -DWITH_VTK=OFF -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_CUDA=OFF \
    -DOPENCV_PYTHON_SKIP_DETECTION=ON -DENABLE_PRECOMPILED_HEADERS=OFF \
    -DOPENCV_GENERATE_PKGCONFIG=OFF >"$deps/opencv-configure.log" 2>&1 ||
    fail_with_log "$deps/opencv-configure.log"
  cmake --build "$deps/opencv-build" -j "$jobs" >"$deps/opencv-build.log" 2>&1 ||
    fail_with_log "$deps/opencv-build.log"
  cmake --install "$deps/opencv-build" >/dev/null
  rm -rf "$deps/opencv-src" "$deps/opencv-build"
}

build_googletest() {
  [ -f "$deps/install/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  step "GoogleTest for mingw-w64 (from /usr/src/googletest)"
  rm -rf "$deps/googletest-build"
  cmake -G Ninja -S /usr/src/googletest -B "$deps/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps/install" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
  rm -rf "$deps/googletest-build"
}

# A wine server kept for the whole run, started with its output away from ctest's
# pipes: a server spawned by the first test would hold them open and ctest would
# wait on it after every test.
start_wine() {
  export WINEPREFIX="$root/build/windows-wine"
  export WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  # (A server already running for this prefix, from another run, serves as well.)
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null || true
  trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
  scripts/wine-run.sh wineboot -i >/dev/null 2>&1 </dev/null
}

scripts/setup.sh
install_packages
mkdir -p "$deps"
build_opencv
build_googletest
start_wine

step "Velmora for 64-bit Windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
echo "again with the plain kernels (VELMORA_CPU=plain):"
VELMORA_CPU=plain ctest --preset windows -j "$jobs" | grep -E '% tests passed|\*\*\*(Failed|Timeout|Exception)'

step "cross-platform battery: Linux build against Windows build"
# The Linux side: the release build that scripts/test.sh makes (only what is missing).
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target velmora_battery velmora_tool
build/release/tests/velmora_battery > build/windows/battery-linux.txt
scripts/wine-run.sh build/windows/bin/velmora_battery.exe | tr -d '\r' > build/windows/battery-windows.txt
if ! diff build/windows/battery-linux.txt build/windows/battery-windows.txt; then
  echo "cross-platform battery: the builds differ (lines above)" >&2
  exit 1
fi
echo "cross-platform battery: $(wc -l < build/windows/battery-linux.txt) results identical"

step "the Windows tool on a BMP file, against the Linux tool"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
build/release/tools/velmora demo --out "$scratch/demo" >/dev/null
build/release/tools/velmora run GaussianBlurGray "$scratch/demo/input.bmp" "$scratch/linux.bmp" --sigma 1.7 >/dev/null
(cd "$scratch" && "$root/scripts/wine-run.sh" "$root/build/windows/bin/velmora.exe" \
   run GaussianBlurGray demo/input.bmp windows.bmp --sigma 1.7 >/dev/null)
cmp "$scratch/linux.bmp" "$scratch/windows.bmp"
echo "velmora.exe: same file as the Linux tool"

step "package"
cmake --build --preset windows --target package | tail -1
zip="build/windows/Velmora-$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-win64.zip"
listing=$(cmake -E tar tf "$zip")
for f in bin/Velmora.dll bin/Tharnic.dll bin/velmora.exe lib/libVelmora.dll.a lib/libTharnic.dll.a \
         lib/velmora.def lib/tharnic.def include/velmora.h README.md LICENSE CHANGELOG.md; do
  grep -q "/$f\$" <<<"$listing" || { echo "$zip lacks $f" >&2; exit 1; }
done
echo "package: $zip holds the DLLs, import libraries, .def files, header, tool and documents"
