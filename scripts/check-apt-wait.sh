#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Shows that install-deps.sh's apt-get waits for a lock that another
# package manager holds: dpkg's frontend lock and apt's lists lock are held
# for some seconds (as apt holds them, with fcntl), and an install that
# needs them must wait that long and then succeed. Needs root.
set -euo pipefail
cd "$(dirname "$0")"
if [[ $(id -u) -ne 0 ]]; then
  echo "check-apt-wait: needs root (it holds dpkg's lock); skipped"
  exit 0
fi
. ./apt-wait.sh
hold=12
python3 - "${hold}" <<'PY' &
import fcntl, sys, time
locks = [open(p, "a") for p in ("/var/lib/dpkg/lock-frontend", "/var/lib/apt/lists/lock")]
for f in locks:
    fcntl.lockf(f, fcntl.LOCK_EX)
print("locks held", flush=True)
time.sleep(float(sys.argv[1]))
PY
holder=$!
sleep 2
start=${SECONDS}
# An install of a package that is there: it takes the lock, changes nothing.
ZELVAN_APT_WAIT=120 apt_get install -y -qq --no-install-recommends cmake
waited=$((SECONDS - start))
wait "${holder}"
if ((waited < hold - 4)); then
  echo "check-apt-wait: apt-get returned after ${waited}s, before the lock was released" >&2
  exit 1
fi
echo "check-apt-wait: waited ${waited}s for the lock, then succeeded"
