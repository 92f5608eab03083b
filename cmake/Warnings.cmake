# Warnings for our own code only; JUCE's sources keep their own settings.
function(quarrick_set_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
    endif()
endfunction()
