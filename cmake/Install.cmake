# `cmake --install build` puts the plug-ins where Linux hosts look for them.
#   user   (default): ~/.vst3, ~/.lv2 and ~/.local/bin of the user who configured the build
#   system (when CMAKE_INSTALL_PREFIX is given): <prefix>/lib/vst3, <prefix>/lib/lv2, <prefix>/bin
# DESTDIR works with both, for packaging and for the install check.

# Decided on every configure, so that adding -DCMAKE_INSTALL_PREFIX later switches the layout.
set(QUARRICK_INSTALL_LAYOUT "" CACHE STRING "Install layout: user or system (empty: by CMAKE_INSTALL_PREFIX)")
set(quarrickLayout "${QUARRICK_INSTALL_LAYOUT}")
if(quarrickLayout STREQUAL "")
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local" AND NOT WIN32)
        set(quarrickLayout user)
    else()
        set(quarrickLayout system)
    endif()
endif()

if(quarrickLayout STREQUAL "user")
    if("$ENV{HOME}" STREQUAL "")
        message(FATAL_ERROR "The user install layout needs HOME; use -DQUARRICK_INSTALL_LAYOUT=system")
    endif()
    set(quarrickVst3Dir "$ENV{HOME}/.vst3")
    set(quarrickLv2Dir "$ENV{HOME}/.lv2")
    set(quarrickBinDir "$ENV{HOME}/.local/bin")
elseif(quarrickLayout STREQUAL "system")
    set(quarrickVst3Dir lib/vst3)
    set(quarrickLv2Dir lib/lv2)
    set(quarrickBinDir bin)
else()
    message(FATAL_ERROR "QUARRICK_INSTALL_LAYOUT must be user or system")
endif()

# Each folder can also be given on its own; relative ones are taken under the install prefix.
if(NOT QUARRICK_VST3_INSTALL_DIR)
    set(QUARRICK_VST3_INSTALL_DIR "${quarrickVst3Dir}")
endif()
if(NOT QUARRICK_LV2_INSTALL_DIR)
    set(QUARRICK_LV2_INSTALL_DIR "${quarrickLv2Dir}")
endif()
if(NOT QUARRICK_BIN_INSTALL_DIR)
    set(QUARRICK_BIN_INSTALL_DIR "${quarrickBinDir}")
endif()
message(STATUS "Install layout ${quarrickLayout}: VST3 in ${QUARRICK_VST3_INSTALL_DIR}, LV2 in ${QUARRICK_LV2_INSTALL_DIR}, programs in ${QUARRICK_BIN_INSTALL_DIR}")

# Bundles are folders that JUCE assembles after linking; install them whole.
foreach(format VST3 LV2)
    if(TARGET QuarrickSpace_${format})
        install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:QuarrickSpace_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${QUARRICK_${format}_INSTALL_DIR}"
            USE_SOURCE_PERMISSIONS
            COMPONENT plugins)
    endif()
endforeach()

if(TARGET QuarrickSpace_Standalone)
    install(TARGETS QuarrickSpace_Standalone RUNTIME DESTINATION "${QUARRICK_BIN_INSTALL_DIR}" COMPONENT apps)
endif()

foreach(tool quarrick-render quarrick_render)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION "${QUARRICK_BIN_INSTALL_DIR}" COMPONENT apps)
    endif()
endforeach()

# `cmake --build build --target uninstall` removes what the last install wrote.
add_custom_target(uninstall
    COMMAND "${CMAKE_COMMAND}" -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
            -P "${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake"
    COMMENT "Removing the installed plug-ins and programs"
    VERBATIM)
