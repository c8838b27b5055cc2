# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (GCC, posix thread model:
# std::thread and std::mutex need it). Programs run under wine64 through
# scripts/wine-run.sh, so ctest and test discovery work from the Linux host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_TRIPLE}-windres)

# Headers and libraries of the target come from the mingw sysroot and from the
# dependency cache that scripts/windows.sh builds (OpenCV, GoogleTest); programs from
# the host.
get_filename_component(_velmora_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(VELMORA_WINDOWS_DEPS "${_velmora_root}/build/windows-deps/install")
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLE} "${VELMORA_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The C++ runtime, libgcc and winpthread are linked in statically: the DLLs and
# programs then import only KERNEL32, msvcrt and (Velmora) Tharnic.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR "${_velmora_root}/scripts/wine-run.sh")
