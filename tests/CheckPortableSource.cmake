# Our C++ (src/, tests/, bench/, tools/) is standard C++17 plus xsimd, so that MSVC and clang-cl
# could build it: no GCC vector extensions or other GCC-only constructs, and raw SIMD intrinsics
# only in the marked section of src/dsp/SimdBatch.h. Checked by searching the sources.
# Usage: cmake -DSOURCE_DIR=<repository> -P CheckPortableSource.cmake
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake)

# What each search finds, and the files allowed to hold it (relative to the repository).
set(checks vectorExtension gccOnly builtin intrinsics)
set(vectorExtension_pattern "vector_size|__builtin_convertvector|__builtin_shufflevector|ext_vector_type")
set(vectorExtension_what "a GCC vector extension (use xsimd batches)")
set(vectorExtension_allowed "")
set(gccOnly_pattern "__attribute__|__typeof__|[^_a-zA-Z]typeof[ (]|#[ \t]*pragma[ \t]+GCC")
set(gccOnly_what "a GCC-only construct (guard it with a portable spelling beside it)")
set(gccOnly_allowed
    src/dsp/simd/Simd.h)       # the forced-inline macro, spelled __forceinline for MSVC
set(builtin_pattern "__builtin_")
set(builtin_what "a compiler builtin (guard it with a portable spelling beside it)")
set(builtin_allowed
    src/dsp/simd/Simd.cpp)     # CPU detection, spelled with __cpuid for MSVC
set(intrinsics_pattern "_mm_[a-z]|_mm256_|_mm512_|__m128|__m256|__m512|mmintrin\\.h")
set(intrinsics_what "a raw SIMD intrinsic (xsimd, or the raw section of src/dsp/simd/SimdBatch.h)")
set(intrinsics_allowed src/dsp/simd/SimdBatch.h)
set(failures "")
foreach(folder IN ITEMS src tests bench tools)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH sourceName "${SOURCE_DIR}" "${source}")
        quarrick_source_lines("${source}" lines)
        set(lineNumber 0)
        foreach(line IN LISTS lines)
            math(EXPR lineNumber "${lineNumber} + 1")
            foreach(check IN LISTS checks)
                if(line MATCHES "${${check}_pattern}" AND NOT sourceName IN_LIST ${check}_allowed)
                    string(STRIP "${line}" line)
                    list(APPEND failures "${sourceName}:${lineNumber}: ${line}\n    ${${check}_what}")
                    break()
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

quarrick_fail_if_any("${failures}" "line(s) that only GCC-compatible compilers build" "non-portable source")
