# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64-posix).
#
# The POSIX-thread flavour of the compiler is required: JUCE uses std::mutex and std::thread,
# which the win32-thread flavour lacks. The C and C++ runtimes and winpthread are linked
# statically, so the plug-in and the standalone need no DLL beyond Windows' own.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTAVIK_WINDOWS_DEPS_PREFIX=<static Windows codecs, see scripts/windows/build-deps.sh>

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TAVIK_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${TAVIK_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TAVIK_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TAVIK_MINGW_TRIPLET}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${TAVIK_MINGW_TRIPLET}-gcc-ar-posix ${TAVIK_MINGW_TRIPLET}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${TAVIK_MINGW_TRIPLET}-gcc-ranlib-posix ${TAVIK_MINGW_TRIPLET}-ranlib REQUIRED)

# Libraries and headers come from the mingw-w64 sysroot and, when given, the prefix holding the
# static Windows builds of the codecs; programs always from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVIK_MINGW_TRIPLET})
if(TAVIK_WINDOWS_DEPS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${TAVIK_WINDOWS_DEPS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVIK_WINDOWS_DEPS_PREFIX)

# Everything static: libgcc, libstdc++ and winpthread go into each executable and DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Release binaries carry no symbol tables (the plug-in shrinks by about a quarter).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")

# Cross-built programs (the Windows host test) run under Wine.
find_program(TAVIK_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TAVIK_WINE64 NAMES wine64 wine)
if(TAVIK_WINE64 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TAVIK_WINE64}")
endif()
