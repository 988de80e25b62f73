# SPDX-License-Identifier: Apache-2.0
include(GNUInstallDirs)

function(zelvan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
endfunction()

# ifunc resolvers run during relocation, before a sanitizer runtime is up,
# and instrumented resolvers crash there: sanitizer builds use one variant.
if(NOT ZELVAN_SANITIZE STREQUAL "")
  add_compile_definitions(ZELVAN_NO_CLONES)
endif()
if(ZELVAN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ZELVAN_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer everywhere; the harnesses link -fsanitize=fuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ZELVAN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZELVAN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZELVAN_SANITIZE must be address, thread, fuzzer or empty")
endif()

# The portable FloorMod kernel built on its own for each x86-64 level that
# the library's clones cover, each into a namespace of its own
# (zelvan::portable_x86_64, zelvan::portable_x86_64_v3, ...), and linked into
# target: the clones run only on a CPU of their level, and these let one
# machine test and time every level's code. Defines
# ZELVAN_PORTABLE_LEVELS for target where they exist (GCC on x86-64).
function(zelvan_portable_levels target)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  foreach(level x86-64 x86-64-v3 x86-64-v4)
    string(REPLACE "-" "_" tag ${level})
    set(objects zelvan_portable_${tag}_for_${target})
    add_library(${objects} OBJECT ${PROJECT_SOURCE_DIR}/src/elementwise/floor_mod_portable.cc)
    target_compile_options(${objects} PRIVATE -march=${level} -fno-trapping-math -Wno-psabi)
    target_compile_definitions(${objects} PRIVATE ZELVAN_NO_CLONES portable=portable_${tag})
    target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    zelvan_warnings(${objects})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
  target_compile_definitions(${target} PRIVATE ZELVAN_PORTABLE_LEVELS)
endfunction()
