# Fails when a source file of the DSP library includes the processor or the editor, or when a
# core file includes anything else of the project. Run as a build step:
#   cmake -DSOURCE_ROOT=<repo>/source -DSTAMP=<file> -P CheckLayering.cmake
#
# The code includes its headers by their path below source/ ("engine/SampleBank.h"). The check
# reads the #include lines themselves, so relative includes ("../processor/X.h"), which no
# include path can stop, are caught as well as includes through the include path.

set(dsp_folders core engine performance harmony tunings effects parameters presets)

set(violations)
foreach(folder IN LISTS dsp_folders)
    file(GLOB_RECURSE files "${SOURCE_ROOT}/${folder}/*.h" "${SOURCE_ROOT}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" included "${line}")
            file(RELATIVE_PATH shown "${SOURCE_ROOT}/.." "${file}")
            if(included MATCHES "(^|/)(processor|editor)/")
                list(APPEND violations "${shown} includes \"${included}\": the DSP library never includes the processor or the editor")
            elseif(folder STREQUAL "core" AND line MATCHES "\"" AND included MATCHES "/" AND NOT included MATCHES "^core/[^/]+$")
                list(APPEND violations "${shown} includes \"${included}\": core includes nothing else of the project")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "Layering:\n  ${text}")
endif()

if(STAMP)
    file(TOUCH "${STAMP}")
endif()
