#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs every test:
#   release   native tests, install + consumer, then the same binaries
#             under valgrind memcheck
#   bench     every benchmark program on its smallest case, and the report
#   abi       the ABI of the x86-64 and AArch64 builds against their
#             committed baselines
#   asan      ASan+UBSan, all tests
#   tsan      ThreadSanitizer, the threaded subset
#   fuzz      the libFuzzer harnesses, 30 s each from the seed corpus
#   aarch64   cross build, all tests under qemu-user, and the hot loops'
#             static throughput held to their bounds
#   packages  the amd64 and arm64 Debian packages: lintian, installed side
#             by side, the consumer built against them
#   lint      clang-format and clang-tidy over the sources
# Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

# Each stage's time, printed as it ends and again, all together, at the end.
times=()
stage_start=${SECONDS}
stage_name=""
stage() {
  if [[ -n "${stage_name}" ]]; then
    times+=("$(printf '%-20s %4d s' "${stage_name}" $((SECONDS - stage_start)))")
    echo "-- ${times[-1]}"
  fi
  stage_name=$1
  stage_start=${SECONDS}
  [[ -n "${stage_name}" ]] && echo "== ${stage_name}"
  return 0
}
summary() {
  stage ""
  echo "== stage times"
  printf '%s\n' "${times[@]}"
  echo "total                ${SECONDS} s"
}
trap summary EXIT

jobs=$(nproc)
for preset in release asan tsan fuzz aarch64; do
  stage "${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
  case "${preset}" in
    release)
      stage "readme"
      bash scripts/check-readme.sh
      stage "apt lock"
      bash scripts/check-apt-wait.sh
      stage "valgrind"
      bash scripts/valgrind-tests.sh build/release
      stage "bench smoke"
      bash scripts/bench.sh --smoke
      stage "abi"
      bash scripts/check-abi.sh
      ;;
    aarch64)
      stage "aarch64 throughput"
      bash scripts/aarch64-throughput.sh --check
      ;;
  esac
done

stage "packages"
bash scripts/package.sh amd64
bash scripts/package.sh arm64
bash scripts/check-packages.sh amd64 arm64

stage "lint"
bash scripts/lint.sh build/release build/aarch64
