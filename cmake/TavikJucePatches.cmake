# Builds the VST3 plug-in client from a patched copy of JUCE's juce_audio_plugin_client module.
#
# JUCE 7's VST3 wrapper trusts the size field of the private section it appends to the
# plug-in's state chunk (and the counts inside that section), so a damaged chunk from a host
# crashes the plug-in before the instrument sees any data. cmake/patches/ holds the mend; it
# is applied at configure time to a copy of the module in the build folder, never to the
# installed JUCE, and only the VST3 client's source is switched to that copy.
#
# With the installed JUCE the patch must apply. With a JUCE checkout of its own
# (TAVIK_JUCE_DIR) it is applied when it applies cleanly; otherwise a warning says that the
# unpatched wrapper is used.

set(TAVIK_JUCE_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-state-chunk.patch")

function(tavik_use_patched_vst3_client)
    if(NOT TARGET juce_audio_plugin_client_VST3)
        return()
    endif()

    get_target_property(modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/juce_audio_plugin_client")
    set(copy_root "${CMAKE_BINARY_DIR}/juce-patched")
    set(copy "${copy_root}/juce_audio_plugin_client")
    set(stamp "${copy_root}/applied.txt")

    set(severity FATAL_ERROR)
    if(TAVIK_JUCE_DIR)
        set(severity WARNING)
    endif()

    file(SHA256 "${TAVIK_JUCE_PATCH}" patch_hash)
    set(wanted "${original} ${patch_hash}")
    set(done "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" done)
    endif()

    if(NOT done STREQUAL wanted)
        find_program(TAVIK_PATCH_PROGRAM patch)
        if(NOT TAVIK_PATCH_PROGRAM)
            message(${severity} "The 'patch' program is needed to mend JUCE's VST3 wrapper (scripts/setup.sh installs it)")
            return()
        endif()

        file(REMOVE_RECURSE "${copy_root}")
        file(MAKE_DIRECTORY "${copy_root}")
        file(COPY "${original}" DESTINATION "${copy_root}")

        # The patch carries the CRLF line ends of Debian's JUCE sources; a checkout with LF line
        # ends gets the same patch with LF.
        file(READ "${TAVIK_JUCE_PATCH}" patch_text)
        string(REPLACE "\r\n" "\n" patch_text_lf "${patch_text}")
        file(WRITE "${copy_root}/patch-lf.patch" "${patch_text_lf}")

        set(applied OFF)
        foreach(candidate IN ITEMS "${TAVIK_JUCE_PATCH}" "${copy_root}/patch-lf.patch")
            execute_process(
                COMMAND "${TAVIK_PATCH_PROGRAM}" -p1 --forward --batch --dry-run -i "${candidate}"
                WORKING_DIRECTORY "${copy}" RESULT_VARIABLE dry_run OUTPUT_QUIET ERROR_QUIET)
            if(dry_run EQUAL 0)
                execute_process(
                    COMMAND "${TAVIK_PATCH_PROGRAM}" -p1 --forward --batch --no-backup-if-mismatch -i "${candidate}"
                    WORKING_DIRECTORY "${copy}" RESULT_VARIABLE result OUTPUT_QUIET)
                if(result EQUAL 0)
                    set(applied ON)
                    break()
                endif()
            endif()
        endforeach()

        if(NOT applied)
            file(REMOVE_RECURSE "${copy_root}")
            message(${severity} "${TAVIK_JUCE_PATCH} does not apply to ${original}; "
                "the VST3 wrapper is built unpatched and a damaged host state can crash it")
            return()
        endif()
        file(WRITE "${stamp}" "${wanted}")
    endif()

    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${original}/" "${copy}/")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${sources}")
    message(STATUS "VST3 client built from the patched copy in ${copy}")
endfunction()

tavik_use_patched_vst3_client()
