# The layers' dependency rules, checked on every #include in src/ and in the engine's tests.
# Each include is resolved as a compiler would find it (next to the including file, then from src/,
# the root that holds every layer), relative ones such as "../processor/X.h" included, and the file it
# names must lie in a layer the including folder may use. The engine may include of JUCE's modules
# only juce_core, juce_audio_basics and juce_dsp.
# Usage: cmake -DSOURCE_DIR=<repository> -P CheckLayerIncludes.cmake
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake)

set(srcRoot "${SOURCE_DIR}/src")

# What each folder may include of ours: layers, and single files (relative to src/).
set(layers_src/dsp dsp)
set(layers_src/processor processor dsp)
set(layers_src/ui ui processor dsp)
set(layers_src/editor editor ui processor dsp)
set(layers_src/standalone standalone editor ui processor dsp)
set(layers_tests/dsp dsp)
set(files_tests/dsp processor/FactoryPrograms.h)   # the programs the engine's tests play
set(juce_src/dsp juce_core juce_audio_basics juce_dsp)
set(juce_tests/dsp juce_core juce_audio_basics juce_dsp)

set(failures "")
foreach(folder IN ITEMS src/dsp src/processor src/ui src/editor src/standalone tests/dsp)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        get_filename_component(sourceDir "${source}" DIRECTORY)
        file(RELATIVE_PATH sourceName "${SOURCE_DIR}" "${source}")
        quarrick_source_lines("${source}" lines)
        set(lineNumber 0)
        foreach(line IN LISTS lines)
            math(EXPR lineNumber "${lineNumber} + 1")
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
                continue()
            endif()
            set(quoted "${CMAKE_MATCH_1}")
            set(name "${CMAKE_MATCH_2}")
            string(STRIP "${line}" line)
            set(where "${sourceName}:${lineNumber}: ${line}")

            if(name MATCHES "^(juce_[a-z_]+)/")
                set(module "${CMAKE_MATCH_1}")
                if(DEFINED juce_${folder} AND NOT module IN_LIST juce_${folder})
                    list(APPEND failures "${where}\n    ${folder} may not use the JUCE module ${module}")
                endif()
                continue()
            endif()

            # Quoted includes look next to the including file first, then (like <>) in the roots.
            set(resolved "")
            if(quoted STREQUAL "\"" AND EXISTS "${sourceDir}/${name}" AND NOT IS_DIRECTORY "${sourceDir}/${name}")
                get_filename_component(resolved "${sourceDir}/${name}" REALPATH)
            elseif(EXISTS "${srcRoot}/${name}" AND NOT IS_DIRECTORY "${srcRoot}/${name}")
                get_filename_component(resolved "${srcRoot}/${name}" REALPATH)
            elseif(quoted STREQUAL "<")
                continue()   # the standard library, JUCE's SDKs, system headers
            else()
                list(APPEND failures "${where}\n    found neither next to the file nor in src/")
                continue()
            endif()

            file(RELATIVE_PATH target "${SOURCE_DIR}" "${resolved}")
            if(target MATCHES "^${folder}/")
                continue()   # the folder's own files
            endif()
            file(RELATIVE_PATH inSrc "${srcRoot}" "${resolved}")
            set(layer "")
            if(inSrc MATCHES "^([a-z]+)/")
                set(layer "${CMAKE_MATCH_1}")
            endif()
            if(NOT layer STREQUAL "" AND (layer IN_LIST layers_${folder} OR inSrc IN_LIST files_${folder}))
                continue()
            endif()
            list(APPEND failures "${where}\n    resolves to ${target}, which ${folder} may not include")
        endforeach()
    endforeach()
endforeach()

quarrick_fail_if_any("${failures}" "include(s) break the layer rules" "layer rules broken")
