#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages of one architecture with debhelper: libzelvan1,
# libzelvan-dev and their automatic debug-symbol packages, natively or with
# Debian's cross tooling, into build/packages/<arch>/.
#   scripts/package.sh amd64|arm64
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:?usage: scripts/package.sh amd64|arm64}"
case "${arch}" in
  amd64 | arm64) ;;
  *) echo "package: unknown architecture ${arch}" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh package

out="build/packages/${arch}"
rm -rf "${out}" && mkdir -p "${out}/src"
# dpkg-buildpackage writes beside the source tree and builds inside it: a
# copy of the committed and new files keeps both out of the checkout.
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - --ignore-failed-read | tar -xf - -C "${out}/src"

options=(-b -us -uc --host-arch="${arch}")
if [[ "${arch}" != "$(dpkg --print-architecture)" ]]; then
  triplet=$(dpkg-architecture -a"${arch}" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  options+=(--build-profiles=cross,nocheck)
  export CC="${triplet}-gcc" CXX="${triplet}-g++" DEB_BUILD_OPTIONS=nocheck
fi
(cd "${out}/src" && dpkg-buildpackage "${options[@]}" >../build.log 2>&1) || {
  tail -n 40 "${out}/build.log" >&2
  exit 1
}
rm -rf "${out}/src"
ls "${out}"/*.deb
