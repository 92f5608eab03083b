# What the source checks (cmake -P scripts in this folder) share.

# quarrick_source_lines(<file> <var>): the file's lines as a list, one item per line. The characters
# that CMake's lists treat specially are replaced first (\ by /, ; by a comma, brackets by
# parentheses): nothing a check searches for contains them.
function(quarrick_source_lines file var)
    file(READ "${file}" content)
    string(REPLACE "\\" "/" content "${content}")
    string(REPLACE ";" "," content "${content}")
    string(REPLACE "[" "(" content "${content}")
    string(REPLACE "]" ")" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(${var} "${lines}" PARENT_SCOPE)
endfunction()

# quarrick_fail_if_any(<failures> <what> <summary>): prints each failure and stops the script.
function(quarrick_fail_if_any failures what summary)
    if(failures)
        list(LENGTH failures count)
        string(REPLACE ";" "\n" failures "${failures}")
        message("${count} ${what}:\n${failures}")
        message(FATAL_ERROR "${summary}")
    endif()
endfunction()
