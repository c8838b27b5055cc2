#!/usr/bin/env bash
# Installs the release build into a scratch prefix, then builds a C11 program against
# it twice: through pkg-config and through find_package(Velmora).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cmake --install build/release --prefix "$prefix" >/dev/null
cp tests/c_header_check.c "$work/main.c"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cc -std=c11 -Wall -Wextra -Werror -pedantic "$work/main.c" -o "$work/by_pkgconfig" \
   $(pkg-config --cflags --libs velmora) -Wl,-rpath,"$prefix/lib"
"$work/by_pkgconfig"

mkdir -p "$work/cmake"
cat > "$work/cmake/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(velmora_consumer C)
find_package(Velmora 1 REQUIRED)
add_executable(consumer ../main.c)
target_link_libraries(consumer PRIVATE Velmora::velmora)
target_compile_options(consumer PRIVATE -Wall -Wextra -Werror -pedantic)
set_target_properties(consumer PROPERTIES C_STANDARD 11)
CMAKE
cmake -S "$work/cmake" -B "$work/cmake/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake/build" >/dev/null
"$work/cmake/build/consumer"
echo "install check: pkg-config and find_package consumers built and ran"
