#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the Debian packages scripts/package.sh left in build/packages/:
# their contents and relations, lintian (no error and no warning), and that
# every architecture's packages install side by side (multiarch). They are
# installed with dpkg where this runs as root, and removed again; otherwise
# unpacked into a scratch root. The consumer example is then built against
# the installed native packages through find_package and pkg-config.
#   scripts/check-packages.sh ARCH...
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# == 0)); then
  echo "usage: scripts/check-packages.sh ARCH..." >&2
  exit 2
fi
native=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l debian/changelog -S Version)

fail() {
  echo "check-packages: $*" >&2
  exit 1
}
field() { dpkg-deb -f "$1" "$2"; }
# Listings are captured first: grep -q on a pipe would end the writer early
# and fail the pipeline under pipefail.
expect() {  # expect TEXT PATTERN WHAT
  grep -q -- "$2" <<<"$1" || fail "$3"
}

debs=()
for arch in "$@"; do
  dir="build/packages/${arch}"
  triplet=$(dpkg-architecture -a"${arch}" -qDEB_HOST_MULTIARCH 2>/dev/null)
  runtime="${dir}/libzelvan1_${version}_${arch}.deb"
  dev="${dir}/libzelvan-dev_${version}_${arch}.deb"
  [[ -f "${runtime}" && -f "${dev}" ]] || fail "no ${arch} packages in ${dir}: run scripts/package.sh ${arch}"
  runtimeDepends=$(field "${runtime}" Depends)
  runtimeFiles=$(dpkg-deb -c "${runtime}")
  devFiles=$(dpkg-deb -c "${dev}")
  for deb in "${runtime}" "${dev}"; do
    [[ $(field "${deb}" Multi-Arch) == same ]] || fail "$(basename "${deb}") is not Multi-Arch: same"
  done
  if grep -qi gomp <<<"${runtimeDepends}"; then
    fail "libzelvan1 must not depend on an OpenMP runtime"
  fi
  if grep -qi blas <<<"${runtimeDepends}"; then
    fail "libzelvan1 must not depend on a BLAS"
  fi
  expect "$(field "${dev}" Depends)" "libzelvan1 (= ${version})" "libzelvan-dev must depend on the same libzelvan1"
  expect "${runtimeFiles}" "usr/lib/${triplet}/libzelvan.so.${version}" "libzelvan1 lacks the library in its multiarch path"
  expect "${runtimeFiles}" "libzelvan.so.1 -> libzelvan.so.${version}" "libzelvan1 lacks the SONAME link"
  expect "${devFiles}" "usr/lib/${triplet}/libzelvan.so -> libzelvan.so.1" "libzelvan-dev lacks the development link"
  expect "${devFiles}" "usr/lib/${triplet}/cmake/zelvan/zelvanConfig.cmake" "libzelvan-dev lacks the CMake package"
  expect "${devFiles}" "usr/lib/${triplet}/pkgconfig/zelvan.pc" "libzelvan-dev lacks zelvan.pc"
  expect "${devFiles}" "usr/include/zelvan/zelvan.h" "libzelvan-dev lacks the header"
  echo "-- ${arch}: libzelvan1 Depends: ${runtimeDepends}"
  debs+=("${runtime}" "${dev}")
done

all=()
for arch in "$@"; do
  all+=(build/packages/"${arch}"/*.deb)
done
echo "-- lintian ${all[*]##*/}"
# lintian's own note on running as root is not about the packages.
lintian --fail-on error,warning "${all[@]}" 2> >(grep -v 'running with root privileges' >&2)

work=build/packages/check
rm -rf "${work}" && mkdir -p "${work}"
if [[ $(id -u) -eq 0 ]]; then
  # Every architecture at once: dpkg refuses packages that cannot share the
  # system, and the trap leaves it as it was.
  echo "-- dpkg -i ${debs[*]##*/}"
  installed=()
  for arch in "$@"; do
    installed+=("libzelvan-dev:${arch}" "libzelvan1:${arch}")
  done
  trap 'dpkg --purge "${installed[@]}" >/dev/null' EXIT
  dpkg -i "${debs[@]}" >/dev/null
  for arch in "$@"; do
    for pkg in libzelvan1 libzelvan-dev; do
      [[ $(dpkg-query -W -f='${Status}' "${pkg}:${arch}") == "install ok installed" ]] || fail "${pkg}:${arch} not installed"
    done
  done
  prefix=/usr
else
  # Unpacked over each other, the architectures' shared files (the header,
  # the documentation) must be the same bytes: dpkg would refuse them
  # otherwise.
  root="${work}/root"
  mkdir -p "${root}"
  for deb in "${debs[@]}"; do
    dpkg-deb --fsys-tarfile "${deb}" | tar -x --keep-old-files -C "${root}" 2>"${work}/conflicts" || true
    while read -r line; do
      [[ "${line}" == "tar: Exiting with failure status due to previous errors" ]] && continue
      file=$(sed -n "s/^tar: \(.*\): Cannot open: File exists$/\1/p" <<<"${line}")
      [[ -n "${file}" ]] || fail "unpacking ${deb}: ${line}"
      [[ -d "${root}/${file}" ]] && continue
      cmp -s "${root}/${file}" <(dpkg-deb --fsys-tarfile "${deb}" | tar -xO "${file}") ||
        fail "${file} differs between architectures"
    done <"${work}/conflicts"
  done
  prefix="${root}/usr"
fi
if [[ " $* " == *" ${native} "* ]]; then
  bash scripts/check-consumer.sh "${prefix}" "${work}/consumer"
fi
