# SIMD kernels: each kernel Foo is written once, as templates on the xsimd instruction set in
# FooKernel.h, and compiled once per instruction set: FooSse2.cpp for the baseline, FooAvx2.cpp for
# AVX2, each with its own flags. Stages pick the AVX2 copy in prepare when the CPU runs it.
# No FMA anywhere (-mavx2 alone, and no contraction): a * b + c fused would change results in the
# feedback loops.

# xsimd is header-only (Debian's libxsimd-dev); its CMake package would also link xtl, which we do not use.
find_path(QUARRICK_XSIMD_INCLUDE_DIR xsimd/xsimd.hpp NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(quarrickXsimdIncludeDir "${QUARRICK_XSIMD_INCLUDE_DIR}")
if(CMAKE_CROSSCOMPILING)
    # A cross build must not see the build machine's other headers: xsimd alone, from a folder of its own.
    set(quarrickXsimdIncludeDir "${CMAKE_BINARY_DIR}/xsimd-include")
    file(MAKE_DIRECTORY "${quarrickXsimdIncludeDir}")
    file(CREATE_LINK "${QUARRICK_XSIMD_INCLUDE_DIR}/xsimd" "${quarrickXsimdIncludeDir}/xsimd" SYMBOLIC)
endif()

set(QUARRICK_AVX2_KERNELS OFF)
set(quarrickAvx2Flags -mavx2)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(QUARRICK_AVX2_KERNELS ON)
    if(WIN32)
        # GCC does not align the Win64 stack to 32 bytes: every aligned vector move becomes an
        # unaligned one, so a spill to a misaligned slot cannot fault (scripts/windows.sh checks).
        list(APPEND quarrickAvx2Flags -Wa,-muse-unaligned-vector-move)
    endif()
endif()

# quarrick_add_simd_kernels(<target> <kernel>...): adds the kernels' files (each kernel a path
# without the Sse2.cpp/Avx2.cpp ending, relative to the calling CMakeLists.txt) to the target.
function(quarrick_add_simd_kernels target)
    set(common "")
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set(common -ffp-contract=off -fno-trapping-math)
    endif()
    if(NOT QUARRICK_SANITIZE STREQUAL "")
        # The kernels stay optimised in sanitizer builds: at -O1 their batch helpers are not inlined
        # and the tests that render long tails run several times slower.
        list(APPEND common -O2)
    endif()

    target_include_directories(${target} SYSTEM PUBLIC "${quarrickXsimdIncludeDir}")
    foreach(kernel IN LISTS ARGN)
        set(baseline "${CMAKE_CURRENT_SOURCE_DIR}/${kernel}Sse2.cpp")
        target_sources(${target} PRIVATE "${baseline}")
        set_source_files_properties("${baseline}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${common}")
        if(QUARRICK_AVX2_KERNELS)
            set(avx2 "${CMAKE_CURRENT_SOURCE_DIR}/${kernel}Avx2.cpp")
            target_sources(${target} PRIVATE "${avx2}")
            set_source_files_properties("${avx2}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${quarrickAvx2Flags};${common}")
            set_property(TARGET ${target} APPEND PROPERTY QUARRICK_AVX2_SOURCES "${avx2}")
        endif()
    endforeach()
    if(QUARRICK_AVX2_KERNELS)
        target_compile_definitions(${target} PRIVATE QUARRICK_AVX2_KERNELS=1)
    endif()
endfunction()
