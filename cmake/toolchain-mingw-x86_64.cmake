# Cross build for Windows (x86_64) with Debian's mingw-w64 (POSIX thread model, static runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ABZ_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model gives std::mutex and std::thread; the default win32 model of GCC 12 does not.
set(CMAKE_C_COMPILER ${ABZ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ABZ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ABZ_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ABZ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Libraries found (zlib for the tests) are the static archives, never DLL import libraries.
set(ZLIB_USE_STATIC_LIBS ON)
# -O2 rather than -O3: smaller programs, and GCC 12's -O3 raises false -Wrestrict errors inside
# std::string code under mingw.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of release builds")

# Programs built here run under wine64 (x86_64 only; these machines cannot run 32-bit code).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# Tests are listed when ctest runs (under wine), not by running each program at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
