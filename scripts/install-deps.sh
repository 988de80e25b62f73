#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build needs. Idempotent: only missing
# packages are fetched, so the common case costs one dpkg query.
#   scripts/install-deps.sh [native|abi|cross|package|test|bench]
#     native:  compiler, CMake, OpenBLAS's pthread build (demo), the
#              reference BLAS (release build and its tests)
#     abi:     cross plus libabigail's tools (the ABI check, both
#              architectures)
#     cross:   native plus the arm64 cross toolchain, arm64 multiarch
#              libraries, qemu-user (from backports on Debian 12) and
#              llvm-mca-19 (AArch64 build and its static throughput figures)
#     package: cross plus debhelper, lintian and the arm64 cross-build
#              essentials (Debian packages of both architectures)
#     test:    package plus every Debian CBLAS build (the Matmul matrix),
#              clang's fuzzer runtime, valgrind, clang-format, clang-tidy
#              and libabigail's tools
#     bench:   cross plus the peers the benchmarks measure against (Eigen,
#              SLEEF, Abseil), BLIS's serial build (the forked-child
#              product) and matplotlib for the plots
set -euo pipefail

profile="${1:-test}"

native=(build-essential cmake ninja-build pkg-config
        libopenblas0-pthread libopenblas-pthread-dev libblas3 libgtest-dev
        libgmock-dev libbenchmark-dev binutils)
cross=(g++-aarch64-linux-gnu qemu-user
       libgtest-dev:arm64 libgmock-dev:arm64 libopenblas0-pthread:arm64
       libgomp1:arm64 libstdc++6:arm64 libblas3:arm64 llvm-19)
# Each of Debian's CBLAS builds, for the Matmul matrix.
blases=(libopenblas0-serial libopenblas0-openmp libblis4-serial
        libblis4-pthread libblis4-openmp libatlas3-base)

bench=(libeigen3-dev libsleef-dev libabsl-dev libblis4-serial python3 python3-matplotlib)
packaging=(debhelper dpkg-dev fakeroot lintian crossbuild-essential-arm64)
tools=(clang-14 libclang-rt-14-dev valgrind clang-format clang-tidy)

want=("${native[@]}")
case "$profile" in
  abi) want+=("${cross[@]}" abigail-tools) ;;
  cross) want+=("${cross[@]}") ;;
  package) want+=("${cross[@]}" "${packaging[@]}") ;;
  test) want+=("${cross[@]}" "${packaging[@]}" "${blases[@]}" "${tools[@]}" abigail-tools) ;;
  bench) want+=("${cross[@]}" "${bench[@]}") ;;
esac

# qemu-user before 9.1 cannot start a thread in a process forked while it
# had other threads (the child aborts on a stale vCPU index), which the fork
# tests do; Debian 12's is 7.2, so it comes from the release's backports.
backports=()
if [[ " ${want[*]} " == *" qemu-user "* ]]; then
  qemu=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
  . /etc/os-release
  if [[ "${VERSION_CODENAME:-}" == bookworm ]] && ! dpkg --compare-versions "${qemu:-0}" ge 1:9.1; then
    backports=(-t bookworm-backports qemu-user)
  fi
fi

missing=()
for pkg in "${want[@]}"; do
  [[ "$pkg" == qemu-user && ${#backports[@]} -gt 0 ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != *"ok installed"* ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0 && ${#backports[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages (${missing[*]} ${backports[*]}); run as root" >&2
  exit 1
fi

if [[ "$profile" != native && " $(dpkg --print-foreign-architectures | tr '\n' ' ') " != *" arm64 "* ]]; then
  dpkg --add-architecture arm64
fi

if ((${#backports[@]} > 0)) && ! grep -rqs bookworm-backports /etc/apt/sources.list /etc/apt/sources.list.d/; then
  cat >/etc/apt/sources.list.d/bookworm-backports.sources <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
fi

export DEBIAN_FRONTEND=noninteractive
. "$(dirname "$0")/apt-wait.sh"
apt_get update -qq
if ((${#missing[@]} > 0)); then
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ((${#backports[@]} > 0)); then
  apt_get install -y -qq --no-install-recommends "${backports[@]}"
fi
