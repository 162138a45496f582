# Cross build for Windows (i686) with Debian's mingw-w64 (POSIX thread model, static runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ABZ_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

# The shipped launcher is this target's: its release build is optimised at link time too, which
# drops what no call reaches across the libraries and inlines across them (bench/README.md, "The
# Windows launcher's stub": 525,603 -> 394,026 bytes stripped without payload). GCC 12 stops with
# an internal error when it splits the program into partitions, so it is compiled as one; and
# -fdata-sections would put the zero-filled interrupt table in .data again (its source file's
# -fno-data-sections is not seen at link time), which costs 256 KiB of file.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "${CMAKE_EXE_LINKER_FLAGS_RELEASE} -flto-partition=one -fno-data-sections")

# Programs of this target are not run here: the machines cannot run 32-bit code.
# No emulator: 32-bit programs are compiled and checked, not run.
