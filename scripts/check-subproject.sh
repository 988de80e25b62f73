#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures tests/subproject (a parent that takes zelvan in with
# add_subdirectory) in Debug, and checks that zelvan is built in Debug, adds
# none of its tests, benchmarks or examples, and works in the parent's program.
#   scripts/check-subproject.sh WORKDIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$1
multiarch=$(gcc -print-multiarch)
rm -rf "${work}" "${work}-untyped"
cmake -S "${src}/tests/subproject" -B "${work}" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVAN_SOURCE_DIR="${src}" \
  -DPARENT_CBLAS="/usr/lib/${multiarch}/blas/libblas.so.3" >/dev/null
fail() {
  echo "check-subproject: $*" >&2
  exit 1
}
grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "${work}/CMakeCache.txt" || fail "the parent's build type was changed"
targets=$(ninja -C "${work}" -t targets all)
if grep -Eq 'zelvan_[a-z_]*(tests|bench|demo|fuzz)\b' <<<"${targets}"; then
  fail "zelvan added targets of its own: $(grep -Eo 'zelvan_[a-z_]*(tests|bench|demo|fuzz)\b' <<<"${targets}" | sort -u | tr '\n' ' ')"
fi
ninja -C "${work}" >/dev/null
flags=$(grep -A3 'build zelvan/CMakeFiles/zelvan_objects.dir/src/common/log.cc.o' "${work}/build.ninja" | grep FLAGS)
[[ "${flags}" == *"-g"* && "${flags}" != *"-O3"* ]] || fail "zelvan is not built in Debug: ${flags}"
"${work}/parent_app" || fail "the parent's program failed"
[[ ! -e "${work}/zelvan/libzelvan_internal.a" ]] || fail "zelvan built a library the parent does not link"
# The parent's install carries none of zelvan's files, unless it asks.
cmake --install "${work}" --prefix "${work}/installed" >/dev/null
if [[ -n "$(find "${work}/installed" -path '*zelvan*' 2>/dev/null)" ]]; then
  fail "the parent's install carries zelvan's files: $(find "${work}/installed" -path '*zelvan*' | tr '\n' ' ')"
fi
cmake -S "${src}/tests/subproject" -B "${work}" -DZELVAN_INSTALL=ON >/dev/null
ninja -C "${work}" >/dev/null
cmake --install "${work}" --prefix "${work}/asked" >/dev/null
for file in include/zelvan/zelvan.h "lib/${multiarch}/libzelvan.so.1" share/doc/zelvan/LICENSE; do
  [[ -e "${work}/asked/${file}" || -e "${work}/asked/${file/${multiarch}\//}" ]] ||
    fail "-DZELVAN_INSTALL=ON did not install ${file}"
done
# A parent that names no build type keeps none.
cmake -S "${src}/tests/subproject" -B "${work}-untyped" -G Ninja -DZELVAN_SOURCE_DIR="${src}" >/dev/null
grep -q '^CMAKE_BUILD_TYPE:STRING=$' "${work}-untyped/CMakeCache.txt" || fail "zelvan set the parent's build type"
echo "check-subproject: zelvan follows the parent's Debug build, adds no target of its own and installs only when asked"
