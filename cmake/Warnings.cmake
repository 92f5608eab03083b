# Warnings for our own code only; JUCE's sources keep their own settings.
function(quarrick_set_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
    endif()
    # GCC notes that passing 32-byte vectors by value changed ABI in GCC 4.6. Our functions that take
    # them are always inlined (QUARRICK_SIMD_INLINE) and never called across object files, so no
    # call can see the difference.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-psabi)
    endif()
endfunction()
