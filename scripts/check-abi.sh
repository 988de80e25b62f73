#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compares the ABI of libzelvan.so.1 built from this tree, for x86-64 and
# for AArch64 (cross-built), with the committed baseline of the latest
# release for that architecture (libabigail: exported functions and the
# layouts of the public header's types, read from debug information), and
# fails on any removed or changed interface in either. Added ones pass with
# their report: refresh the baselines and debian/libzelvan1.symbols.
#   scripts/check-abi.sh            check both architectures
#   scripts/check-abi.sh --update   write both baselines from this tree
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh abi
failed=0
for arch in x86_64 aarch64; do
  preset=abi
  [[ "${arch}" == aarch64 ]] && preset=abi-aarch64
  baseline="tests/abi/libzelvan.so.1.${arch}.abi"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" >/dev/null
  current="build/${preset}/libzelvan.so.1.abi"
  abidw --headers-dir include/zelvan --drop-private-types --exported-interfaces-only --no-corpus-path \
    --out-file "${current}" "build/${preset}/libzelvan.so.1"

  if [[ "${1:-}" == --update ]]; then
    mkdir -p "$(dirname "${baseline}")"
    cp "${current}" "${baseline}"
    echo "check-abi: wrote ${baseline}"
    continue
  fi
  if [[ ! -f "${baseline}" ]]; then
    echo "check-abi: no baseline for ${arch} (${baseline})" >&2
    failed=1
    continue
  fi
  # abidiff's status is a bit set: 1 error, 2 usage error, 4 a change,
  # 8 an incompatible one. A changed layout only sets 4, so any change but
  # added functions or variables fails.
  status=0
  report=$(abidiff "${baseline}" "${current}") || status=$?
  [[ -z "${report}" ]] || echo "${report}"
  if ((status & 11)) || { ((status & 4)) && grep -Eq '\b[1-9][0-9]* (Removed|Changed)\b' <<<"${report}"; }; then
    echo "check-abi: ${arch}: libzelvan.so.1 no longer keeps the ABI of ${baseline} (abidiff status ${status})" >&2
    failed=1
  elif ((status & 4)); then
    echo "check-abi: ${arch}: interfaces added; refresh the baselines with scripts/check-abi.sh --update"
  else
    echo "check-abi: ${arch}: ABI unchanged"
  fi
done
exit "${failed}"
