# `cmake --install build` puts the plug-ins where Linux hosts look for them. Every destination is
# relative to the install prefix, and the layout follows the prefix the install runs with:
#   user   (the default prefix: HOME when the build was configured):
#          .vst3, .lv2, .local/bin, .local/share/{applications,icons,man} in it
#   system (any other prefix: -DCMAKE_INSTALL_PREFIX=/usr, --prefix /usr, --prefix <folder>):
#          lib/vst3, lib/lv2, bin, share/{applications,icons,man} in it
# DESTDIR works with both, for packaging and for the install check.

# A build folder configured before prefixes were followed holds CMake's /usr/local, which then meant
# a user install: it moves to the home folder too.
set(quarrickOldDefault FALSE)
if(NOT DEFINED CACHE{QUARRICK_USER_PREFIX} AND DEFINED CACHE{QUARRICK_INSTALL_LAYOUT}
   AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(quarrickOldDefault TRUE)
endif()
if((CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR quarrickOldDefault) AND NOT WIN32 AND NOT "$ENV{HOME}" STREQUAL "")
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH "Install prefix (your home folder: a user install)" FORCE)
endif()
set(QUARRICK_USER_PREFIX "$ENV{HOME}" CACHE PATH "The prefix that means a user install")
set(QUARRICK_INSTALL_LAYOUT "" CACHE STRING "Install layout: user or system (empty: by the prefix the install runs with)")
if(NOT QUARRICK_INSTALL_LAYOUT MATCHES "^(|user|system)$")
    message(FATAL_ERROR "QUARRICK_INSTALL_LAYOUT must be user, system or empty")
endif()

# The folders of each layout, relative to the prefix.
set(quarrickUserDirs    VST3 .vst3    LV2 .lv2    BIN .local/bin DATA .local/share)
set(quarrickSystemDirs  VST3 lib/vst3 LV2 lib/lv2 BIN bin        DATA share)

# Decided when the install runs, where CMAKE_INSTALL_PREFIX is the one given to --prefix. Each
# component's part of the install script starts with this code, so --component works too.
set(quarrickLayoutCode [=[
set(quarrickLayout "@QUARRICK_INSTALL_LAYOUT@")
if(quarrickLayout STREQUAL "")
    get_filename_component(quarrickPrefix "${CMAKE_INSTALL_PREFIX}" REALPATH)
    get_filename_component(quarrickUserPrefix "@QUARRICK_USER_PREFIX@" REALPATH)
    if("@QUARRICK_USER_PREFIX@" STREQUAL "" OR NOT quarrickPrefix STREQUAL quarrickUserPrefix)
        set(quarrickLayout system)
    else()
        set(quarrickLayout user)
    endif()
endif()
if(quarrickLayout STREQUAL "user")
    set(quarrickDirs "@quarrickUserDirs@")
else()
    set(quarrickDirs "@quarrickSystemDirs@")
endif()
cmake_parse_arguments(quarrickDir "" "VST3;LV2;BIN;DATA" "" ${quarrickDirs})
message(STATUS "Quarrick Space: ${quarrickLayout} install into ${CMAKE_INSTALL_PREFIX}")
]=])
string(CONFIGURE "${quarrickLayoutCode}" quarrickLayoutCode @ONLY)

set(quarrickComponents plugins apps)
foreach(component IN LISTS quarrickComponents)
    install(CODE "${quarrickLayoutCode}" COMPONENT ${component})
endforeach()

# Bundles are folders that JUCE assembles after linking; install them whole.
foreach(format VST3 LV2)
    if(TARGET QuarrickSpace_${format})
        install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:QuarrickSpace_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "\${quarrickDir_${format}}"
            USE_SOURCE_PERMISSIONS
            COMPONENT plugins)
    endif()
endforeach()

foreach(program QuarrickSpace_Standalone quarrick-render)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION "\${quarrickDir_BIN}" COMPONENT apps)
    endif()
endforeach()

# The Standalone's menu entry names the program by its installed path, known only when the install runs.
if(TARGET QuarrickSpace_Standalone)
    set(quarrickDesktopIn "${PROJECT_SOURCE_DIR}/src/standalone/quarrick-space.desktop.in")
    set(quarrickDesktop "${CMAKE_BINARY_DIR}/install/quarrick-space.desktop")
    install(CODE "
        set(QUARRICK_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/\${quarrickDir_BIN}/quarrick-space\")
        configure_file(\"${quarrickDesktopIn}\" \"${quarrickDesktop}\" @ONLY)
        file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${quarrickDir_DATA}/applications\" TYPE FILE FILES \"${quarrickDesktop}\")
        " COMPONENT apps)
    install(FILES "${PROJECT_SOURCE_DIR}/src/standalone/quarrick-space.svg"
        DESTINATION "\${quarrickDir_DATA}/icons/hicolor/scalable/apps" COMPONENT apps)
endif()

if(TARGET quarrick-render-man)
    install(FILES "$<TARGET_PROPERTY:quarrick-render-man,MAN_PAGE>"
        DESTINATION "\${quarrickDir_DATA}/man/man1" COMPONENT apps)
endif()

# `cmake --build build --target uninstall` removes what the last install wrote.
add_custom_target(uninstall
    COMMAND "${CMAKE_COMMAND}" -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
            -P "${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake"
    COMMENT "Removing the installed plug-ins and programs"
    VERBATIM)
