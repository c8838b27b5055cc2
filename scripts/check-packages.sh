#!/usr/bin/env bash
# Builds the three Debian packages of the release build, unpacks them into a scratch
# root with dpkg -x, then builds and runs a C11 program against the unpacked copy
# (through pkg-config) and runs the unpacked tool's demo.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=build/release/packages
root=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$root" "$work"' EXIT
rm -f "$packages"/*.deb
cmake --build --preset release --target package >"$work/package.log" 2>&1 \
  || { cat "$work/package.log" >&2; exit 1; }
for name in libvelmora1 libvelmora-dev velmora-tools; do
  deb=$(ls "$packages/${name}"_*.deb)
  dpkg-deb -f "$deb" Package Version Depends | sed "s/^/  /"
  dpkg -x "$deb" "$root"
done
# Every dependency other than our own packages must name an installed package.
for deb in "$packages"/*.deb; do
  dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/[ (].*//; s/^ *//' | while read -r dep; do
    case "$dep" in ""|libvelmora1) continue ;; esac
    dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' \
      || { echo "$deb depends on $dep, which is not installed" >&2; exit 1; }
  done
done

export PKG_CONFIG_PATH="$root/usr/lib/pkgconfig"
cc -std=c11 -Wall -Wextra -Werror -pedantic tests/c_header_check.c -o "$work/consumer" \
   $(pkg-config --cflags --libs velmora)
LD_LIBRARY_PATH="$root/usr/lib" "$work/consumer"
"$root/usr/bin/velmora" demo --out "$work/demo" >/dev/null
ls "$work/demo"/*.bmp >/dev/null
echo "package check: $(ls "$packages"/*.deb | wc -l) packages unpacked; consumer and demo ran"
