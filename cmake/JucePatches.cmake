# JUCE's plug-in client module (the VST3, LV2 and Standalone wrappers) is compiled into our plug-in,
# so its faults are ours. At configure time it is copied into the build folder, the patches in
# cmake/juce-patches/ are applied in name order, and every format wrapper compiles from that copy.
# A patch that does not apply stops the configure. Only files a patch changes are rewritten, so a
# re-configure rebuilds nothing else.

find_program(QUARRICK_PATCH_COMMAND patch REQUIRED)

set(quarrickClientModule "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(QUARRICK_PATCHED_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-patched")
set(quarrickPatchStaging "${CMAKE_BINARY_DIR}/juce-patched-staging")

if(NOT EXISTS "${quarrickClientModule}/juce_audio_plugin_client.h")
    message(FATAL_ERROR "JUCE's juce_audio_plugin_client module is not at ${quarrickClientModule}")
endif()

file(GLOB quarrickJucePatches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch")
list(SORT quarrickJucePatches)

# JUCE's files have CRLF line ends; the copy gets LF ones, so patches are plain unified diffs.
file(REMOVE_RECURSE "${quarrickPatchStaging}")
file(GLOB_RECURSE quarrickClientFiles LIST_DIRECTORIES FALSE RELATIVE "${JUCE_MODULES_DIR}"
    "${quarrickClientModule}/*")
foreach(relativePath IN LISTS quarrickClientFiles)
    file(READ "${JUCE_MODULES_DIR}/${relativePath}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    file(WRITE "${quarrickPatchStaging}/${relativePath}" "${content}")
endforeach()
list(TRANSFORM quarrickClientFiles PREPEND "${JUCE_MODULES_DIR}/" OUTPUT_VARIABLE quarrickClientPaths)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quarrickJucePatches} ${quarrickClientPaths})

foreach(patchFile IN LISTS quarrickJucePatches)
    # Exact context only (--fuzz=0): a patch written for another JUCE must fail, not half-apply.
    execute_process(
        COMMAND "${QUARRICK_PATCH_COMMAND}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch
                --reject-file=- --input "${patchFile}"
        WORKING_DIRECTORY "${quarrickPatchStaging}"
        RESULT_VARIABLE patchResult
        OUTPUT_VARIABLE patchOutput
        ERROR_VARIABLE patchOutput)
    get_filename_component(patchName "${patchFile}" NAME)
    if(NOT patchResult EQUAL 0)
        message(FATAL_ERROR "The JUCE patch ${patchName} does not apply to ${quarrickClientModule}:\n${patchOutput}")
    endif()
    message(STATUS "JUCE patch applied: ${patchName}")
endforeach()

file(GLOB_RECURSE quarrickPatchedFiles LIST_DIRECTORIES FALSE RELATIVE "${quarrickPatchStaging}"
    "${quarrickPatchStaging}/juce_audio_plugin_client/*")
foreach(relativePath IN LISTS quarrickPatchedFiles)
    get_filename_component(folder "${QUARRICK_PATCHED_JUCE_MODULES}/${relativePath}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${quarrickPatchStaging}/${relativePath}" "${QUARRICK_PATCHED_JUCE_MODULES}/${relativePath}"
        ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE "${quarrickPatchStaging}")

# The format wrappers, the client utilities and JUCE's LV2 helper take their sources from the copy.
foreach(kind IN ITEMS AAX AU AUv3 LV2 Standalone Unity VST VST3 utils)
    if(TARGET juce_audio_plugin_client_${kind})
        get_target_property(sources juce_audio_plugin_client_${kind} INTERFACE_SOURCES)
        set(patchedSources)
        foreach(source IN LISTS sources)
            string(REPLACE "${quarrickClientModule}/" "${QUARRICK_PATCHED_JUCE_MODULES}/juce_audio_plugin_client/"
                source "${source}")
            list(APPEND patchedSources "${source}")
        endforeach()
        set_target_properties(juce_audio_plugin_client_${kind} PROPERTIES INTERFACE_SOURCES "${patchedSources}")
    endif()
endforeach()
set_target_properties(juce_audio_plugin_client PROPERTIES INTERFACE_JUCE_MODULE_PATH "${QUARRICK_PATCHED_JUCE_MODULES}")

# The copy comes first on the include path, so <juce_audio_plugin_client/...> finds it too. The
# wrappers take the shared code's include folders and inherit this.
function(quarrick_use_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE "${QUARRICK_PATCHED_JUCE_MODULES}")
endfunction()
