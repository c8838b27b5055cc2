#!/usr/bin/env bash
# Runs a Windows program under wine64 in the build's own wine prefix, quietly. The
# cross toolchain names this script as its emulator, so ctest and test discovery run
# the Windows tests through it. scripts/windows.sh starts the wine server first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build/windows-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine passes the command line and file names through the Unix locale's character set;
# a UTF-8 one keeps every character.
export LC_ALL="${LC_ALL:-C.UTF-8}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "${WINE64:-/usr/lib/wine/wine64}" "$@"
