# JUCE's plug-in client module (the VST3, LV2 and Standalone wrappers) and its GUI module (the X11
# code) are compiled into our plug-in and programs, so their faults are ours. At configure time each
# module is copied into the build folder, the patches in cmake/juce-patches/ are applied in name
# order, and every target compiles that module from the copy. A patch that does not apply stops the
# configure. Only files a patch changes are rewritten, so a re-configure rebuilds nothing else.

find_program(QUARRICK_PATCH_COMMAND patch REQUIRED)

set(quarrickPatchedModules juce_audio_plugin_client juce_gui_basics)
# Single headers of other modules that the wrappers include as <module/...>: the copy is found
# first on the wrappers' include path, while the module itself still compiles from JUCE's folder.
set(quarrickPatchedHeaders juce_audio_processors/format_types/juce_VST3Common.h)
set(QUARRICK_PATCHED_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-patched")
set(quarrickPatchStaging "${CMAKE_BINARY_DIR}/juce-patched-staging")

file(GLOB quarrickJucePatches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch")
list(SORT quarrickJucePatches)

# JUCE's files have CRLF line ends; the copy gets LF ones, so patches are plain unified diffs.
file(REMOVE_RECURSE "${quarrickPatchStaging}")
foreach(module IN LISTS quarrickPatchedModules)
    if(NOT EXISTS "${JUCE_MODULES_DIR}/${module}/${module}.h")
        message(FATAL_ERROR "JUCE's ${module} module is not at ${JUCE_MODULES_DIR}/${module}")
    endif()
    file(GLOB_RECURSE moduleFiles LIST_DIRECTORIES FALSE RELATIVE "${JUCE_MODULES_DIR}" "${JUCE_MODULES_DIR}/${module}/*")
    foreach(relativePath IN LISTS moduleFiles)
        file(READ "${JUCE_MODULES_DIR}/${relativePath}" content)
        string(REPLACE "\r\n" "\n" content "${content}")
        file(WRITE "${quarrickPatchStaging}/${relativePath}" "${content}")
    endforeach()
    list(TRANSFORM moduleFiles PREPEND "${JUCE_MODULES_DIR}/")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${moduleFiles})
endforeach()
foreach(relativePath IN LISTS quarrickPatchedHeaders)
    file(READ "${JUCE_MODULES_DIR}/${relativePath}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    file(WRITE "${quarrickPatchStaging}/${relativePath}" "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JUCE_MODULES_DIR}/${relativePath}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quarrickJucePatches})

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
        message(FATAL_ERROR "The JUCE patch ${patchName} does not apply to ${quarrickPatchedModules}:\n${patchOutput}")
    endif()
    message(STATUS "JUCE patch applied: ${patchName}")
endforeach()

foreach(module IN LISTS quarrickPatchedModules)
    file(GLOB_RECURSE patchedFiles LIST_DIRECTORIES FALSE RELATIVE "${quarrickPatchStaging}" "${quarrickPatchStaging}/${module}/*")
    if(module STREQUAL juce_audio_plugin_client)
        list(APPEND patchedFiles ${quarrickPatchedHeaders})
    endif()
    foreach(relativePath IN LISTS patchedFiles)
        get_filename_component(folder "${QUARRICK_PATCHED_JUCE_MODULES}/${relativePath}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${quarrickPatchStaging}/${relativePath}" "${QUARRICK_PATCHED_JUCE_MODULES}/${relativePath}"
            ONLY_IF_DIFFERENT)
    endforeach()
endforeach()
file(REMOVE_RECURSE "${quarrickPatchStaging}")

# Every target that carries a patched module's sources (the module's own, the format wrappers, the
# client utilities and JUCE's LV2 helper) takes them from the copy.
set(quarrickPatchedTargets juce_gui_basics juce_audio_plugin_client)
foreach(kind IN ITEMS AAX AU AUv3 LV2 Standalone Unity VST VST3 utils)
    list(APPEND quarrickPatchedTargets juce_audio_plugin_client_${kind})
endforeach()
foreach(target IN LISTS quarrickPatchedTargets)
    if(NOT TARGET ${target})
        continue()
    endif()
    get_target_property(sources ${target} INTERFACE_SOURCES)
    if(sources)
        set(patchedSources)
        foreach(source IN LISTS sources)
            foreach(module IN LISTS quarrickPatchedModules)
                string(REPLACE "${JUCE_MODULES_DIR}/${module}/" "${QUARRICK_PATCHED_JUCE_MODULES}/${module}/" source "${source}")
            endforeach()
            list(APPEND patchedSources "${source}")
        endforeach()
        set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${patchedSources}")
    endif()
endforeach()
set_target_properties(juce_audio_plugin_client PROPERTIES INTERFACE_JUCE_MODULE_PATH "${QUARRICK_PATCHED_JUCE_MODULES}")

# The copy comes first on the include path, so <juce_audio_plugin_client/...> finds it too. The
# wrappers take the shared code's include folders and inherit this.
function(quarrick_use_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE "${QUARRICK_PATCHED_JUCE_MODULES}")
endfunction()
