#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every native test binary under valgrind memcheck; any memory error
# fails. The tests' own operator new (allocation-failure injection) is kept
# in place. Leaks are LeakSanitizer's job in the ASan run: death-test
# children end with _Exit and would report their live buffers here.
# Valgrind computes to nearest and never flushes subnormals whatever the
# program asks, so the tests of other floating-point environments are left
# to the native and sanitizer runs.
#   scripts/valgrind-tests.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
# One binary per CPU at a time: valgrind runs each program on one CPU.
run() {
  local test=$1 name log
  name=$(basename "${test}")
  log="${build}/valgrind-${name}.log"
  if valgrind --tool=memcheck --error-exitcode=99 --soname-synonyms=somalloc=nouserintercepts \
      --leak-check=summary --errors-for-leak-kinds=none --log-file="${log}" "${test}" --gtest_brief=1 \
      --gtest_filter='-*FloatingPointEnvironment*' \
      >/dev/null 2>&1; then
    echo "valgrind ${name}: clean"
  else
    echo "valgrind ${name}: FAILED (see ${log})"
    grep -m 20 -E "==[0-9]+== (Invalid|Conditional|Use of|.*definitely lost|ERROR SUMMARY)" "${log}" || true
    return 1
  fi
}
export -f run
export build
# The slowest first, so that the two lanes end together.
ls -S "${build}"/tests/zelvan_*_tests | xargs -P "$(nproc)" -I{} bash -c 'run "$1"' _ {}
