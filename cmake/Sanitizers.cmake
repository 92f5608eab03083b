# QUARRICK_SANITIZE: empty, "address" (ASan + UBSan) or "thread" (TSan). Applied to everything,
# JUCE included, so that the instrumented code is the code that ships.
set(QUARRICK_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")

if(QUARRICK_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(QUARRICK_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT QUARRICK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QUARRICK_SANITIZE must be empty, address or thread")
endif()
