# SPDX-License-Identifier: Apache-2.0
# The library links no BLAS; every program that links it brings a CBLAS.
# Debian ships each build in a directory of its own under one SONAME
# (libblas.so.3, libopenblas.so.0), chosen at run time by the alternatives
# system; a program here that must run with one build names it by full path
# and finds it first through its run path (zelvan_use_blas).
set(ZELVAN_BLAS_ROOT /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})

# The demo, the benchmarks and the consumer: OpenBLAS's pthread build, the
# choice the header recommends to a host.
set(ZELVAN_OPENBLAS ${ZELVAN_BLAS_ROOT}/openblas-pthread/libopenblas.so.0)
if(NOT EXISTS ${ZELVAN_OPENBLAS})
  unset(ZELVAN_OPENBLAS)
endif()

# The tests: Debian's reference BLAS. It starts no thread, survives fork and
# may be called from several threads at once, so the library tiles on it.
set(ZELVAN_REFERENCE_BLAS ${ZELVAN_BLAS_ROOT}/blas/libblas.so.3)

# Links target with the CBLAS at path, and makes that build the one it runs.
function(zelvan_use_blas target path)
  get_filename_component(dir ${path} DIRECTORY)
  target_link_libraries(${target} PRIVATE ${path})
  set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH ${dir})
endfunction()
