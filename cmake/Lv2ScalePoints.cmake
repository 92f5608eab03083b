# JUCE 7.0.5 writes the LV2 scale points of a choice parameter as 0..1 while the port's default,
# minimum, maximum and every value on the wire are plain, so hosts label "Time" wrongly and send
# the wrong entry when a user picks one. This rewrites them into the parameter's own range after
# JUCE has generated dsp.ttl. A file whose scale points are already plain is left alone.
#
# Build use:  quarrick_fix_lv2_scale_points(<LV2 target>)
# Script use: cmake -DTTL=<dsp.ttl> -P Lv2ScalePoints.cmake

if(CMAKE_SCRIPT_MODE_FILE)
    find_program(AWK awk REQUIRED)
    set(program [=[
        function flush(   i, rescale) {
            rescale = (count > 0 && largest <= 1 && maximum - minimum > 1)
            for (i = 1; i <= n; ++i) {
                if (rescale && lines[i] ~ /^\t\trdf:value /) {
                    split(lines[i], parts, " ")
                    sub(/rdf:value [^ ;]+/, "rdf:value " (minimum + parts[2] * (maximum - minimum)), lines[i])
                }
                print lines[i]
            }
            n = 0; count = 0; largest = 0; minimum = 0; maximum = 0
        }
        /^$/ { lines[++n] = $0; flush(); next }
        /^\tlv2:minimum / { minimum = $2 + 0 }
        /^\tlv2:maximum / { maximum = $2 + 0 }
        /^\t\trdf:value / { ++count; if ($2 + 0 > largest) largest = $2 + 0 }
        { lines[++n] = $0 }
        END { flush() }
    ]=])
    execute_process(COMMAND ${AWK} "${program}" "${TTL}"
                    OUTPUT_FILE "${TTL}.fixed" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "could not rewrite the scale points of ${TTL}")
    endif()
    file(RENAME "${TTL}.fixed" "${TTL}")
    return()
endif()

set(QUARRICK_LV2_SCALE_POINTS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(quarrick_fix_lv2_scale_points target)
    # Runs after JUCE's own post-build step, which writes the .ttl files next to the binary.
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} "-DTTL=$<TARGET_FILE_DIR:${target}>/dsp.ttl" -P "${QUARRICK_LV2_SCALE_POINTS_SCRIPT}"
        VERBATIM)
endfunction()
