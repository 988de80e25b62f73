# SPDX-License-Identifier: Apache-2.0
# Fails if an object built for AVX-512 defines a symbol the linker may merge
# with another object's copy (weak, or a unique global): the linker could
# then keep the AVX-512 copy for callers that run on every CPU.
# Run with -DNM=... -DOBJECTS=<object>|<object>|... (the AVX-512 ones are
# picked by name).
string(REPLACE "|" ";" objects "${OBJECTS}")
set(failures "")
set(checked 0)
foreach(object IN LISTS objects)
  if(NOT object MATCHES "_avx512\\.cc\\.o$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" shared "${symbols}")
  # The pointer to the C++ runtime's personality routine, which every object
  # with unwinding code carries (the ASan build's do), holds no code.
  list(FILTER shared EXCLUDE REGEX " DW\\.ref\\.__gxx_personality_v0$")
  foreach(symbol IN LISTS shared)
    string(APPEND failures "\n  ${object}: ${symbol}")
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no AVX-512 object among ${OBJECTS}")
endif()
if(failures)
  message(FATAL_ERROR "AVX-512 code the linker may share:${failures}")
endif()
