#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compares the ABI of libzelvan.so.1 built from this tree with the committed
# baseline of the latest release (libabigail: exported functions and the
# layouts of the public header's types, read from debug information), and
# fails on any removed or changed interface. Added ones pass with their
# report: refresh the baseline and debian/libzelvan1.symbols with them.
#   scripts/check-abi.sh            check
#   scripts/check-abi.sh --update   write the baseline from this tree
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh abi
baseline="tests/abi/libzelvan.so.1.$(uname -m).abi"
cmake --preset abi >/dev/null
cmake --build --preset abi >/dev/null
current=build/abi/libzelvan.so.1.abi
abidw --headers-dir include/zelvan --drop-private-types --exported-interfaces-only --no-corpus-path --out-file "${current}" build/abi/libzelvan.so.1

if [[ "${1:-}" == --update ]]; then
  mkdir -p "$(dirname "${baseline}")"
  cp "${current}" "${baseline}"
  echo "check-abi: wrote ${baseline}"
  exit 0
fi
if [[ ! -f "${baseline}" ]]; then
  echo "check-abi: no baseline for $(uname -m) (${baseline})" >&2
  exit 1
fi
# abidiff's status is a bit set: 1 error, 2 usage error, 4 a change,
# 8 an incompatible one. A changed layout only sets 4, so any change but
# added functions or variables fails.
status=0
report=$(abidiff "${baseline}" "${current}") || status=$?
[[ -z "${report}" ]] || echo "${report}"
if ((status & 11)) || { ((status & 4)) && grep -Eq '\b[1-9][0-9]* (Removed|Changed)\b' <<<"${report}"; }; then
  echo "check-abi: libzelvan.so.1 no longer keeps the ABI of ${baseline} (abidiff status ${status})" >&2
  exit 1
fi
if ((status & 4)); then
  echo "check-abi: interfaces added; refresh the baseline with scripts/check-abi.sh --update"
else
  echo "check-abi: ABI unchanged"
fi
