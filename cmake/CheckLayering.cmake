# Fails when a source file includes a layer above its own. Run as a build step:
#   cmake -DSOURCE_ROOT=<repo>/source -DSTAMP=<file> -P CheckLayering.cmake
#
# The layers, lowest first. A folder may include its own files and those of the layers below it,
# never one above: the voices play voiced chords (engine includes harmony), voicing needs only the
# notes the fields sound (harmony never includes engine), and the DSP library (every folder up to
# presets) never includes the processor or the editor. The processor and the editor are the top
# pair: the processor opens the editor and the editor reads the processor.
cmake_minimum_required(VERSION 3.16)

set(layers core tunings harmony engine performance effects parameters presets processor editor)
set(top_pair processor editor)
# MIDI is read in performance/ alone: below it nothing sees a message (the voices take strikes,
# releases and controller states), and above it only the processor decodes the host's buffer.
set(midi_readers core performance processor)

# The code includes its headers by their path below source/ ("engine/SampleBank.h"). The check
# reads the #include lines themselves, so relative includes ("../processor/X.h"), which no
# include path can stop, are caught as well as includes through the include path.
set(violations)
foreach(folder IN LISTS layers)
    list(FIND layers "${folder}" rank)
    file(GLOB_RECURSE files "${SOURCE_ROOT}/${folder}/*.h" "${SOURCE_ROOT}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        file(RELATIVE_PATH shown "${SOURCE_ROOT}/.." "${file}")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
            if(included MATCHES "(^|/)core/MidiEvent\\.h$" AND NOT folder IN_LIST midi_readers)
                list(APPEND violations "${shown} includes \"${included}\": MIDI is read in performance/, never in ${folder}")
            endif()
            if(NOT included MATCHES "^(\\.\\./)*([a-z]+)/")
                continue() # a header beside it by name
            endif()
            set(target "${CMAKE_MATCH_2}")
            list(FIND layers "${target}" target_rank)
            if(target_rank LESS 0 OR target STREQUAL folder)
                continue()
            endif()
            if(target IN_LIST top_pair AND folder IN_LIST top_pair)
                continue()
            endif()
            if(target_rank GREATER rank)
                list(APPEND violations "${shown} includes \"${included}\": ${folder} may not include ${target}, a layer above it")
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
