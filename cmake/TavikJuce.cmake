# Finds JUCE and the system libraries it needs, and sets up the compiler cache.

find_program(TAVIK_CCACHE ccache)
if(TAVIK_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${TAVIK_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${TAVIK_CCACHE}")
endif()

if(TAVIK_JUCE_DIR)
    # A full JUCE checkout carries its own codecs and image libraries.
    add_subdirectory("${TAVIK_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE")
    set(TAVIK_SYSTEM_CODECS OFF)
else()
    find_package(JUCE 7.0.5 CONFIG REQUIRED)
    # Debian's JUCE leaves out the bundled FLAC, Ogg Vorbis, PNG, JPEG and zlib sources and
    # expects the system's libraries instead.
    set(TAVIK_SYSTEM_CODECS ON)
endif()

function(tavik_link_system_codecs target)
    if(NOT TAVIK_SYSTEM_CODECS)
        return()
    endif()
    if(CMAKE_CROSSCOMPILING AND TAVIK_WINDOWS_DEPS_PREFIX)
        # Static Windows builds of the same libraries (see cmake/mingw-w64-x86_64.cmake).
        set(prefix "${TAVIK_WINDOWS_DEPS_PREFIX}")
        target_include_directories(${target} PUBLIC "${prefix}/include")
        target_link_libraries(${target} PUBLIC
            "${prefix}/lib/libFLAC.a" "${prefix}/lib/libvorbisfile.a" "${prefix}/lib/libvorbisenc.a"
            "${prefix}/lib/libvorbis.a" "${prefix}/lib/libogg.a" "${prefix}/lib/libpng16.a"
            "${prefix}/lib/libjpeg.a" "${prefix}/lib/libz.a")
        target_compile_definitions(${target} PUBLIC FLAC__NO_DLL)
        return()
    endif()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TAVIK_CODECS REQUIRED IMPORTED_TARGET
        flac vorbisfile vorbisenc vorbis ogg libpng libjpeg zlib)
    target_link_libraries(${target} PUBLIC PkgConfig::TAVIK_CODECS)
endfunction()
