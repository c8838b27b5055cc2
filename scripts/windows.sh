#!/usr/bin/env bash
# Cross-builds Velmora.dll and Tharnic.dll for 64-bit Windows with mingw-w64 and runs
# the test suite (the fuzz replays among it) under wine64, then: the cross-platform
# battery (the same calls of every export through the Linux build and through the
# Windows build, compared hash by hash); the tool's end-to-end tests with velmora.exe
# under wine; velmora.exe's output files against the Linux tool's; velmora.exe with a
# DLL missing; a C and a C++ host built as MSVC builds them (clang in MSVC mode,
# lld-link, Velmora.lib and Tharnic.lib) run under wine; every library source compiled
# in MSVC mode; the C and C++ examples of README.md and docs/windows.md compiled for
# Linux, mingw-w64 and MSVC; and the ZIP package, its contents checked.
#
# Installs what it needs (as root with apt-get): mingw-w64, wine64, the mingw zlib,
# clang, lld, llvm (llvm-dlltool) and the stb headers. OpenCV's Debian source comes
# through apt-get with a private apt configuration under build/windows-deps/apt (deb-src
# entries derived from the machine's own package sources), so the system's apt sources
# stay as they are. OpenCV (core, imgproc, imgcodecs without external codecs) and
# GoogleTest are cross-built once into build/windows-deps/install; a later run reuses
# them. Everything else lands in build/windows (programs and DLLs in build/windows/bin).
# JOBS=N sets the parallel jobs (the processor count by default).
#
# scripts/windows.sh --bench does none of the tests: it cross-builds Google Benchmark
# (from its Debian source, once) and velmora_bench.exe into build/windows-bench, and
# writes docs/benchmarks-windows.md with bench/report: the library's side of the
# benchmarks through the Linux build and through Velmora.dll under wine, as ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="${JOBS:-$(nproc)}"
deps="$root/build/windows-deps"
toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"

step() { printf '== %s\n' "$*"; }
# Work to undo when the script ends, however it ends.
exit_actions=()
at_exit() { for action in "${exit_actions[@]}"; do eval "$action" || true; done; }
trap at_exit EXIT
on_exit() { exit_actions+=("$1"); }
fail_with_log() {
  tail -n 30 "$1" >&2
  echo "failed; the whole log is $1" >&2
  exit 1
}

install_packages() {
  local packages=(mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix wine64
                  libz-mingw-w64-dev googletest dpkg-dev xz-utils cmake ninja-build
                  clang lld llvm libstb-dev)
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

# apt-get source needs deb-src entries. They go into a private apt configuration (its
# own source list, package lists and cache under build/windows-deps/apt), one made from
# each deb entry of the machine's own sources, so the source comes from where its
# packages come from and nothing of the system's apt setup changes.
# fetch_debian_source PACKAGE DIR: the package's Debian source files into DIR.
fetch_debian_source() {
  local package="$1" into="$2" apt="$deps/apt" log="$deps/$1-source.log"
  rm -rf "$apt"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$into"
  : > "$apt/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -Eq '^Types:(.*[[:space:]])?deb([[:space:]]|$)' "$f" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" > "$apt/sources.list.d/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$apt/sources.list" || true
  fi
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list"
                 -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  { apt-get "${options[@]}" update -qq &&
    (cd "$into" && apt-get "${options[@]}" source --download-only "$package")
  } >"$log" 2>&1 || fail_with_log "$log"
  rm -rf "$apt"
}

build_opencv() {
  [ -f "$deps/install/lib/cmake/opencv4/OpenCVConfig.cmake" ] && return 0
  step "OpenCV source (apt-get source opencv, with a private apt configuration)"
  rm -rf "$deps/opencv-src" "$deps/opencv-build"
  mkdir -p "$deps/opencv-src"
  fetch_debian_source opencv "$deps/opencv-src"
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

build_benchmark() {
  [ -f "$deps/install/lib/cmake/benchmark/benchmarkConfig.cmake" ] && return 0
  step "Google Benchmark for mingw-w64 (apt-get source benchmark)"
  rm -rf "$deps/benchmark-src" "$deps/benchmark-build"
  fetch_debian_source benchmark "$deps/benchmark-src"
  tar -xf "$(ls "$deps"/benchmark-src/benchmark_*.orig.tar.* | head -1)" -C "$deps/benchmark-src"
  local source
  source=$(find "$deps/benchmark-src" -mindepth 1 -maxdepth 1 -type d -name 'benchmark*' | head -1)
  cmake -G Ninja -S "$source" -B "$deps/benchmark-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/install" \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF >/dev/null
  cmake --build "$deps/benchmark-build" -j "$jobs" >/dev/null
  cmake --install "$deps/benchmark-build" >/dev/null
  rm -rf "$deps/benchmark-src" "$deps/benchmark-build"
}

# velmora_bench for Linux and for Windows, then bench/report with both.
windows_bench_report() {
  build_benchmark
  step "velmora_bench.exe (build/windows-bench) and the Linux velmora_bench"
  cmake -G Ninja -S . -B build/windows-bench -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_TESTS=OFF \
    -DVELMORA_BUILD_TOOLS=OFF -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$root/build/windows-bench/bin" \
    -DOpenCV_DIR="$deps/install/lib/cmake/opencv4" -Dbenchmark_DIR="$deps/install/lib/cmake/benchmark" \
    >/dev/null
  cmake --build build/windows-bench -j "$jobs" --target velmora_bench
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target velmora_bench
  step "bench/report: the Linux build and Velmora.dll under wine"
  bench/report --windows-bench build/windows-bench/bin/velmora_bench.exe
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
  on_exit '/usr/lib/wine/wineserver -k >/dev/null 2>&1'
  scripts/wine-run.sh wineboot -i >/dev/null 2>&1 </dev/null
}

wine_tool() { "$root/scripts/wine-run.sh" "$root/build/windows/bin/velmora.exe" "$@"; }

# velmora.exe's files against the Linux tool's, on a BMP and a PNG input: BMP outputs
# byte for byte; PNG outputs (the encoders differ) by their decoded pixels, read back
# into BMP files by the Linux tool.
compare_tools() {
  local dir="$1" linux="$root/build/release/tools/velmora"
  "$linux" demo --out "$dir/demo" >/dev/null
  "$linux" run ResizeBilinear "$dir/demo/input.bmp" "$dir/input.png" --width 211 --height 157 >/dev/null
  local operations=("GaussianBlurGray --sigma 1.7" "MedianFilter32 --window-width 5"
                    "DetectEdgesCanny" "SharpenUnsharpMask" "EqualizeLuminance" "ConvertRgbToHsi"
                    "ResizeBilinear --width 97 --height 61")
  local count=0 input operation out
  for input in demo/input.bmp input.png; do
    for operation in "${operations[@]}"; do
      for out in bmp png; do
        local name="${operation%% *}" options=""
        [ "$name" != "$operation" ] && options="${operation#* }"
        # shellcheck disable=SC2086
        "$linux" run "$name" "$dir/$input" "$dir/linux.$out" $options >/dev/null
        # shellcheck disable=SC2086
        (cd "$dir" && wine_tool run "$name" "$input" "windows.$out" $options >/dev/null)
        if [ "$out" = png ]; then
          "$linux" run AdjustChannelOffsets "$dir/linux.png" "$dir/linux.bmp" >/dev/null
          "$linux" run AdjustChannelOffsets "$dir/windows.png" "$dir/windows.bmp" >/dev/null
        fi
        cmp "$dir/linux.bmp" "$dir/windows.bmp" ||
          { echo "velmora.exe and the Linux tool differ: $name on $input to .$out" >&2; exit 1; }
        count=$((count + 1))
      done
    done
  done
  echo "velmora.exe: $count outputs the same as the Linux tool's (BMP byte for byte, PNG pixels)"
}

# velmora.exe beside a Velmora.dll that is missing or is no DLL: the tool names it
# with the system's reason and exits with 2. (velmora.exe imports Tharnic.dll itself,
# for the explainer of argument checks, so without Tharnic.dll the system's loader
# refuses to start it and names the DLL.)
check_missing_dll() {
  local dir="$1" case output status
  for case in missing corrupt; do
    rm -rf "$dir/bin" && mkdir -p "$dir/bin"
    cp build/windows/bin/velmora.exe build/windows/bin/Tharnic.dll "$dir/bin/"
    [ "$case" = corrupt ] && echo "not a DLL" > "$dir/bin/Velmora.dll"
    for command in "list" "run ConvertToGray in.bmp out.bmp"; do
      status=0
      # shellcheck disable=SC2086
      output=$(cd "$dir" && "$root/scripts/wine-run.sh" bin/velmora.exe $command 2>&1) || status=$?
      if [ "$status" -ne 2 ] || ! grep -qF "velmora: cannot load Velmora.dll: " <<<"$output"; then
        echo "velmora.exe $command with Velmora.dll $case: exit $status, '$output'" >&2
        exit 1
      fi
    done
    echo "Velmora.dll $case: ${output%$'\r'}"
  done
}

# A C and a C++ host built as MSVC builds them: clang in MSVC mode with mingw-w64's
# Windows headers, linked by lld-link against Velmora.lib and Tharnic.lib. There is no
# MSVC C runtime here, so they take the Universal CRT (ucrtbase.dll, which initialises
# itself when it loads) through an import library made from tests/msvc/ucrtbase.def, and
# a start-up of a few lines (tests/msvc/startup.c) in place of the static CRT's.
# (mingw-w64's headers take clang for GCC when it says so, and expect __declspec to be a
# macro; the C++ headers, when used, come before the C ones for their #include_next.)
msvc_flags=(--target=x86_64-pc-windows-msvc -fgnuc-version=12 "-D__declspec(x)=__declspec(x)"
            -DUSE_NO_MINGW_SETJMP_TWO_ARGS -Iinclude -Itharnic/include)
msvc_c_headers=(-isystem "$(clang -print-resource-dir 2>/dev/null)/include"
                -isystem /usr/share/mingw-w64/include)
mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | head -1)
msvc_cxx_headers=(-D__STRICT_ANSI__ -nostdinc++ -isystem "$mingw_cxx"
                  -isystem "$mingw_cxx/x86_64-w64-mingw32" "${msvc_c_headers[@]}")
check_msvc_hosts() {
  local dir="$1" lib=build/windows/msvc
  for def in kernel32 ucrtbase; do
    llvm-dlltool -m i386:x86-64 -d "tests/msvc/$def.def" -l "$dir/$def.lib"
  done
  local strict=(-O1 -Wall -Wextra -Werror)
  local c=(clang "${msvc_flags[@]}" "${msvc_c_headers[@]}" "${strict[@]}" -std=c11)
  "${c[@]}" -c tests/msvc/startup.c -o "$dir/startup.obj"
  "${c[@]}" -c tests/msvc/host.c -o "$dir/host_c.obj"
  clang++ "${msvc_flags[@]}" "${msvc_c_headers[@]}" "${strict[@]}" -std=c++17 -fno-exceptions \
    -fno-rtti -c tests/msvc/host.cpp -o "$dir/host_cpp.obj"
  cp build/windows/bin/Velmora.dll build/windows/bin/Tharnic.dll build/windows/bin/VelmoraExplain.dll \
    "$dir/"
  for host in host_c host_cpp; do
    clang --target=x86_64-pc-windows-msvc -fuse-ld=lld -nostdlib "$dir/$host.obj" "$dir/startup.obj" \
      "$lib/Velmora.lib" "$lib/Tharnic.lib" "$lib/VelmoraExplain.lib" "$dir/kernel32.lib" "$dir/ucrtbase.lib" \
      -Wl,/subsystem:console -Wl,/entry:mainCRTStartup -o "$dir/$host.exe"
    llvm-readobj --coff-imports "$dir/$host.exe" | grep -q 'Name: ucrtbase.dll' ||
      { echo "$host.exe does not use the Universal CRT" >&2; exit 1; }
    (cd "$dir" && "$root/scripts/wine-run.sh" "./$host.exe") | tr -d '\r'
  done
}

# Every library source (src/, tharnic/, explain/) compiled in MSVC mode: mingw-w64's Windows
# headers and its libstdc++ headers stand in for the Windows SDK and MSVC's library.
check_msvc_sources() {
  local flags=("${msvc_flags[@]}" "${msvc_cxx_headers[@]}" -std=c++20 -fsyntax-only
               -ffp-contract=off -Wall -Wextra -Werror -Isrc -Itharnic/internal -Iexplain
               -Ibuild/windows/generated
               -isystem build/windows-deps/install/include/opencv4
               -DVELMORA_BUILDING_LIBRARY -DTHARNIC_BUILDING_LIBRARY)
  local sources
  sources=$(git ls-files 'src/*.cpp' 'tharnic/*.cpp' 'explain/*.cpp' |
            grep -v -E '_posix\.cpp$|/loader_dlfcn\.cpp$')
  # shellcheck disable=SC2016
  printf '%s\n' $sources | xargs -P "$jobs" -I{} bash -c \
    'f={}; extra=(); [[ $f == *_avx2.cpp ]] && extra=(-mavx2); clang++ "$@" "${extra[@]}" "$f"' \
    _ "${flags[@]}"
  echo "MSVC mode: $(wc -w <<<"$sources") library sources compile"
}

# The C and C++ examples of README.md and docs/windows.md, compiled for Linux (those
# that need no <windows.h>), mingw-w64 and MSVC.
check_examples() {
  local dir="$1" file kind count=0
  while read -r file kind; do
    local cpp=0
    [[ $file == *.cpp ]] && cpp=1
    if [ "$kind" != windows ]; then
      if [ $cpp = 1 ]; then c++ -std=c++17 -Wall -Wextra -Werror -Iinclude -fsyntax-only "$file"
      else cc -std=c11 -Wall -Wextra -Werror -Iinclude -fsyntax-only "$file"; fi
    fi
    if [ $cpp = 1 ]; then
      x86_64-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Werror -Iinclude -fsyntax-only "$file"
      clang++ "${msvc_flags[@]}" "${msvc_cxx_headers[@]}" -std=c++17 -Wall -Werror -fsyntax-only "$file"
    else
      x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Wextra -Werror -Iinclude -fsyntax-only "$file"
      clang "${msvc_flags[@]}" "${msvc_c_headers[@]}" -std=c11 -Wall -Werror -fsyntax-only "$file"
    fi
    count=$((count + 1))
  done < <(python3 scripts/examples.py "$dir" README.md docs/windows.md)
  echo "examples: $count compile for Linux, mingw-w64 and MSVC"
}

scripts/setup.sh
install_packages
mkdir -p "$deps"
build_opencv
build_googletest
start_wine
if [ "${1:-}" = "--bench" ]; then
  windows_bench_report
  exit 0
fi

step "Velmora for 64-bit Windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# Every test here takes a few seconds; one that stops making progress is a wine server
# stall (seen about once in dozens of runs, with the process idle), so a test gets two
# minutes and, if it does not pass, one more run. A real failure fails both runs.
wine_ctest=(ctest --preset windows -j "$jobs" --timeout 120 --repeat until-pass:2)
"${wine_ctest[@]}"
echo "again with the plain kernels (VELMORA_CPU=plain):"
VELMORA_CPU=plain "${wine_ctest[@]}" | grep -E '% tests passed|\*\*\*(Failed|Timeout|Exception)'

step "cross-platform battery: Linux build against Windows build"
# The Linux side: the release build that scripts/test.sh makes (only what is missing).
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target velmora_battery velmora_tool tool_test \
  tool_batch_test
build/release/tests/velmora_battery > build/windows/battery-linux.txt
scripts/wine-run.sh build/windows/bin/velmora_battery.exe | tr -d '\r' > build/windows/battery-windows.txt
if ! diff build/windows/battery-linux.txt build/windows/battery-windows.txt; then
  echo "cross-platform battery: the builds differ (lines above)" >&2
  exit 1
fi
echo "cross-platform battery: $(wc -l < build/windows/battery-linux.txt) results identical"

started=$SECONDS
scratch=$(mktemp -d)
on_exit 'rm -rf "$scratch"'

step "the tool's end-to-end tests, with velmora.exe under wine"
# The Linux test programs drive velmora.exe; they skip what cannot reach a Windows
# program (POSIX signals, process ids, users and file modes, FIFOs) and TIFF and WebP,
# which the Windows build lacks.
# Wine has been seen to end one run in a few hundred with status 1 and no output at all
# (velmora.exe prints a reason for every failure it makes itself), so a suite that fails
# here runs once more, with its first failure left in the log above.
tool_suite_under_wine() {
  VELMORA_TOOL_COMMAND="$root/scripts/wine-run.sh $root/build/windows/bin/velmora.exe" \
    "build/release/tests/$1" --gtest_brief=1
}
for suite in tool_test tool_batch_test; do
  tool_suite_under_wine "$suite" || {
    echo "$suite failed under wine (see above); running it once more" >&2
    tool_suite_under_wine "$suite"
  }
done

step "velmora.exe against the Linux tool"
mkdir -p "$scratch/compare" && compare_tools "$scratch/compare"

step "velmora.exe with Velmora.dll missing or unloadable"
mkdir -p "$scratch/missing" && check_missing_dll "$scratch/missing"

step "C and C++ hosts built as MSVC builds them, against Velmora.lib, Tharnic.lib and VelmoraExplain.lib"
mkdir -p "$scratch/msvc" && check_msvc_hosts "$scratch/msvc"

step "every library source compiled in MSVC mode"
check_msvc_sources

step "the examples of README.md and docs/windows.md"
check_examples "$scratch/examples"

step "package"
cmake --build --preset windows --target package | tail -1
zip="build/windows/Velmora-$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-win64.zip"
listing=$(cmake -E tar tf "$zip")
for f in bin/Velmora.dll bin/Tharnic.dll bin/VelmoraExplain.dll bin/velmora.exe \
         lib/libVelmora.dll.a lib/libTharnic.dll.a \
         lib/Velmora.lib lib/Tharnic.lib lib/VelmoraExplain.lib lib/velmora.def lib/tharnic.def \
         lib/velmora_explain.def lib/pkgconfig/velmora.pc \
         include/velmora.h README.md LICENSE CHANGELOG.md; do
  grep -q "/$f\$" <<<"$listing" || { echo "$zip lacks $f" >&2; exit 1; }
done
(cd "$scratch" && cmake -E tar xf "$root/$zip")
pc=$(find "$scratch" -path '*/lib/pkgconfig/velmora.pc' | head -1)
grep -q -- '-lVelmora$' "$pc" || { echo "velmora.pc does not link -lVelmora: $(grep Libs: "$pc")" >&2; exit 1; }
echo "package: $zip holds the DLLs, both kinds of import libraries, .def files, velmora.pc"
echo "  (-lVelmora), header, tool and documents"
echo "Windows host checks: $((SECONDS - started)) s"
