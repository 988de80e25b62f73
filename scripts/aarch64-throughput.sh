#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Static throughput of the AArch64 hot loops (compares, Select, FloorMod,
# Find's probes) on llvm-mca-19's Neoverse N1, N2, V1, V2, TSV110 and
# AmpereOne (ampere1, ampere1b) models, beside the plain C++ loop of each
# form compiled for the same core. Configures the cross build if it is not
# there: only its compile commands are used.
#   scripts/aarch64-throughput.sh [--json FILE] [--check]
# --check fails when a compare or Select loop leaves its bound or falls
# behind the plain loop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh cross
if [[ ! -f build/aarch64/compile_commands.json ]]; then
  cmake --preset aarch64 >/dev/null
fi
/usr/bin/python3 scripts/aarch64_throughput.py build/aarch64 "$@"
