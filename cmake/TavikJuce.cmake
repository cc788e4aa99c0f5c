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
    if(CMAKE_CROSSCOMPILING)
        # The installed JUCE is architecture independent (module sources plus juceaide, which
        # runs on the build machine), so it is looked up outside the target's sysroot.
        # (Debian installs its package files under the build machine's multiarch directory.)
        find_package(JUCE 7.0.5 CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH
            PATHS "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake")
    else()
        find_package(JUCE 7.0.5 CONFIG REQUIRED)
    endif()
    # Debian's JUCE leaves out the bundled FLAC, Ogg Vorbis, PNG, JPEG and zlib sources (its
    # juce_core.h switches them off) and expects the system's libraries instead; an installed
    # JUCE from a full checkout still carries them.
    set(TAVIK_SYSTEM_CODECS OFF)
    file(STRINGS "${JUCE_MODULES_DIR}/juce_core/juce_core.h" tavik_flac_switch
        REGEX "^#define JUCE_INCLUDE_FLAC_CODE 0")
    if(tavik_flac_switch)
        set(TAVIK_SYSTEM_CODECS ON)
    endif()
endif()

# Treats JUCE as the third-party code it is: the include folders of every JUCE module target (and
# of JUCE's SDK header targets) become system include folders for the targets that use them, and
# the modules' own source files (compiled into the targets that use them, the patched VST3
# client's copy included) are compiled without warnings. The instrument's code keeps every
# warning. Called from the top folder, after the targets that use JUCE exist.
function(tavik_juce_headers_as_system_headers)
    set(folders "${CMAKE_SOURCE_DIR}")
    if(TAVIK_JUCE_DIR)
        list(APPEND folders "${TAVIK_JUCE_DIR}")
    endif()
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(target MATCHES "^juce_" AND type STREQUAL "INTERFACE_LIBRARY")
                get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
                if(includes)
                    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${includes})
                endif()
                get_target_property(sources ${target} INTERFACE_SOURCES)
                foreach(source IN LISTS sources)
                    if(source MATCHES "^[^$<>]*\\.(c|cc|cpp|mm)$")
                        set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS -w)
                    endif()
                endforeach()
            endif()
        endforeach()
    endwhile()
endfunction()

function(tavik_link_system_codecs target)
    if(NOT TAVIK_SYSTEM_CODECS)
        return()
    endif()
    if(WIN32)
        # Windows has no system copies of these libraries: they come as static Windows builds
        # in TAVIK_WINDOWS_DEPS_PREFIX (scripts/windows/build-deps.sh makes them for the
        # mingw-w64 cross build). zlib's import library is never taken, so nothing needs a DLL.
        if(NOT TAVIK_WINDOWS_DEPS_PREFIX)
            message(FATAL_ERROR "This JUCE expects system codec libraries; on Windows set "
                "TAVIK_WINDOWS_DEPS_PREFIX to a prefix holding static FLAC, Ogg Vorbis, libpng, "
                "libjpeg and zlib (scripts/windows/build-deps.sh), or TAVIK_JUCE_DIR to a JUCE checkout")
        endif()
        # A new prefix (the dependency cache is keyed by versions) means looking again.
        set(forget OFF)
        if(NOT "${TAVIK_WINDOWS_DEPS_PREFIX}" STREQUAL "${TAVIK_WINDOWS_DEPS_PREFIX_FOUND}")
            set(forget ON)
            set(TAVIK_WINDOWS_DEPS_PREFIX_FOUND "${TAVIK_WINDOWS_DEPS_PREFIX}" CACHE INTERNAL "")
        endif()
        set(libraries)
        foreach(entry IN ITEMS
                "FLAC;FLAC" "vorbisfile;vorbisfile" "vorbisenc;vorbisenc" "vorbis;vorbis" "ogg;ogg"
                "png;png16 png16_static png libpng16_static libpng16" "jpeg;jpeg jpeg-static"
                "zlib;z zlibstatic zlib")
            list(GET entry 0 name)
            list(GET entry 1 candidates)
            string(REPLACE " " ";" candidates "${candidates}")
            set(names)
            foreach(candidate IN LISTS candidates)
                list(APPEND names "${CMAKE_STATIC_LIBRARY_PREFIX}${candidate}${CMAKE_STATIC_LIBRARY_SUFFIX}")
            endforeach()
            if(forget)
                unset(TAVIK_WINDOWS_${name}_LIBRARY CACHE)
            endif()
            find_library(TAVIK_WINDOWS_${name}_LIBRARY NAMES ${names}
                PATHS "${TAVIK_WINDOWS_DEPS_PREFIX}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
            if(NOT TAVIK_WINDOWS_${name}_LIBRARY)
                message(FATAL_ERROR "No static ${name} library in ${TAVIK_WINDOWS_DEPS_PREFIX}/lib")
            endif()
            list(APPEND libraries "${TAVIK_WINDOWS_${name}_LIBRARY}")
        endforeach()
        target_include_directories(${target} SYSTEM PUBLIC "${TAVIK_WINDOWS_DEPS_PREFIX}/include")
        target_link_libraries(${target} PUBLIC ${libraries})
        # Static FLAC: its headers must not declare the functions as DLL imports.
        target_compile_definitions(${target} PUBLIC FLAC__NO_DLL)
        return()
    endif()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TAVIK_CODECS REQUIRED IMPORTED_TARGET
        flac vorbisfile vorbisenc vorbis ogg libpng libjpeg zlib)
    target_link_libraries(${target} PUBLIC PkgConfig::TAVIK_CODECS)
endfunction()
include(TavikJucePatches)
