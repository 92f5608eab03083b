# One static library per layer of src/: quarrick_dsp, quarrick_processor, quarrick_ui and
# quarrick_editor. Each layer's files are included as "<layer>/Name.h" from an include root that holds
# that layer's folder alone (a link in the build folder), and a layer passes its root on only to what
# links it. So a file sees the layers its target links and no others: including another one does
# not compile, and calling into a layer that is not linked does not link. tests/CheckLayerIncludes.cmake
# checks the same rules on the sources, relative includes too.
set(QUARRICK_LAYER_ROOTS "${CMAKE_BINARY_DIR}/layer-roots")

function(quarrick_add_layer layer)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
    set(target quarrick_${layer})
    set(root "${QUARRICK_LAYER_ROOTS}/${layer}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${layer}" "${root}/${layer}" SYMBOLIC)
    add_library(${target} STATIC)
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PUBLIC ${arg_LINKS})
    quarrick_set_shared_code_properties(${target})
    quarrick_set_warnings(${target})
endfunction()
