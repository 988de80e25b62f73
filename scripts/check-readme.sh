#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the README's host program as the README says, word for word: its
# C++ block becomes app.cc, and the shell block marked readme-host-program
# runs in the checkout up to its "host program's directory" line and in a
# scratch directory from there, without LD_LIBRARY_PATH. The program must
# print its line and exit 0. What the README's install put under
# /usr/local is removed again. Needs root, as the README's steps do.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then
  echo "check-readme: needs root (the README installs under /usr/local); skipped"
  exit 0
fi
work=$(mktemp -d)
cleanup() {
  if [[ -f build/release/install_manifest.txt ]]; then
    xargs -d '\n' rm -f <build/release/install_manifest.txt
    find /usr/local -depth -type d -path '*zelvan*' -empty -delete
    ldconfig
  fi
  rm -rf "${work}"
}
trap cleanup EXIT

# The first C++ block, and the shell block after the marker.
awk '/^```cpp$/ && !done {inside=1; next} inside && /^```$/ {inside=0; done=1} inside' README.md >"${work}/app.cc"
awk '/<!-- readme-host-program -->/ {armed=1; next} armed && /^```sh$/ {inside=1; next}
     inside && /^```$/ {exit} inside' README.md >"${work}/steps.sh"
[[ -s "${work}/app.cc" && -s "${work}/steps.sh" ]] || { echo "check-readme: README blocks not found" >&2; exit 1; }
split=$(grep -n "^# in the host program's directory" "${work}/steps.sh" | cut -d: -f1)
[[ -n "${split}" ]] || { echo "check-readme: no host program's directory step" >&2; exit 1; }
head -n "$((split - 1))" "${work}/steps.sh" >"${work}/install.sh"
tail -n "+${split}" "${work}/steps.sh" >"${work}/host.sh"

unset LD_LIBRARY_PATH
bash -euo pipefail "${work}/install.sh" >/dev/null
output=$(cd "${work}" && bash -euo pipefail host.sh)
echo "${output}"
grep -q '^less\[0\]=1 c\[0\]=' <<<"${output}" || { echo "check-readme: the program did not print its line" >&2; exit 1; }
echo "check-readme: the README's program builds against the install and runs as written"
