# Cross build for Windows (i686) with Debian's mingw-w64 (POSIX thread model, static runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ABZ_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

# Programs of this target are not run here: the machines cannot run 32-bit code.
# No emulator: 32-bit programs are compiled and checked, not run.
