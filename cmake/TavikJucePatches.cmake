# Builds the VST3 and LV2 plug-in clients from a patched copy of JUCE's juce_audio_plugin_client
# module.
#
# - juce-vst3-state-chunk.patch: JUCE 7's VST3 wrapper trusts the size field of the private
#   section it appends to the plug-in's state chunk (and the counts inside that section), so a
#   damaged chunk from a host crashes the plug-in before the instrument sees any data.
# - juce-vst3-host-details.patch: the "Program" parameter is a list; a latency change found while
#   the host activates the plug-in or sets up its processing is announced within that call, on
#   the host's thread; a program change refreshes the controller's values and tells the host;
#   the MIDI-controller emulation keeps only the controllers the instrument reads and MIDI learn
#   can bind, hidden.
# - juce-lv2-description.patch: the LV2 description passes LV2's checks (menu points in plain
#   values, units, no port properties on parameters, a defined "Program" state property, an
#   ordered version), and the saved state keeps its program.
#
# The patches are applied at configure time, in this order, to a copy of the module in the
# build folder, never to the installed JUCE, and only the VST3 and LV2 clients' sources are
# switched to that copy. With the installed JUCE every patch must apply. With a JUCE checkout of
# its own (TAVIK_JUCE_DIR) they are applied when they all apply cleanly; otherwise a warning
# says that the unpatched wrappers are used.

set(TAVIK_JUCE_PATCHES
    "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-state-chunk.patch"
    "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-host-details.patch"
    "${CMAKE_CURRENT_LIST_DIR}/patches/juce-lv2-description.patch")

function(tavik_use_patched_plugin_clients)
    if(NOT TARGET juce_audio_plugin_client_VST3 AND NOT TARGET juce_audio_plugin_client_LV2)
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

    set(wanted "${original}")
    foreach(patch IN LISTS TAVIK_JUCE_PATCHES)
        file(SHA256 "${patch}" patch_hash)
        string(APPEND wanted " ${patch_hash}")
    endforeach()
    set(done "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" done)
    endif()

    if(NOT done STREQUAL wanted)
        find_program(TAVIK_PATCH_PROGRAM patch)
        if(NOT TAVIK_PATCH_PROGRAM)
            message(${severity} "The 'patch' program is needed to mend JUCE's plug-in wrappers (scripts/setup.sh installs it)")
            return()
        endif()

        file(REMOVE_RECURSE "${copy_root}")
        file(MAKE_DIRECTORY "${copy_root}")
        file(COPY "${original}" DESTINATION "${copy_root}")

        foreach(patch IN LISTS TAVIK_JUCE_PATCHES)
            # The patches carry the CRLF line ends of Debian's JUCE sources; a checkout with LF
            # line ends gets the same patch with LF.
            get_filename_component(patch_name "${patch}" NAME)
            file(READ "${patch}" patch_text)
            string(REPLACE "\r\n" "\n" patch_text_lf "${patch_text}")
            file(WRITE "${copy_root}/lf-${patch_name}" "${patch_text_lf}")

            set(applied OFF)
            foreach(candidate IN ITEMS "${patch}" "${copy_root}/lf-${patch_name}")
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
                message(${severity} "${patch} does not apply to ${original}; the plug-in wrappers are "
                    "built unpatched (a damaged host state can crash the VST3, and the LV2 description "
                    "fails LV2's checks)")
                return()
            endif()
        endforeach()
        file(WRITE "${stamp}" "${wanted}")
    endif()

    foreach(client IN ITEMS juce_audio_plugin_client_VST3 juce_audio_plugin_client_LV2)
        if(TARGET ${client})
            get_target_property(sources ${client} INTERFACE_SOURCES)
            list(TRANSFORM sources REPLACE "^${original}/" "${copy}/")
            set_property(TARGET ${client} PROPERTY INTERFACE_SOURCES "${sources}")
        endif()
    endforeach()
    message(STATUS "VST3 and LV2 clients built from the patched copy in ${copy}")
endfunction()

tavik_use_patched_plugin_clients()
