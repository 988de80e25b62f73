# SPDX-License-Identifier: Apache-2.0
# Sourced: apt_get runs apt-get, and while another package manager holds
# dpkg's or apt's lists lock it waits (up to ZELVAN_APT_WAIT seconds, ten
# minutes by default) instead of failing.
apt_get() {
  local deadline=$((SECONDS + ${ZELVAN_APT_WAIT:-600})) out
  while :; do
    if out=$(apt-get -o DPkg::Lock::Timeout=30 "$@" 2>&1); then
      return 0
    fi
    if [[ "${out}" != *"Could not get lock"* && "${out}" != *"Unable to lock"* ]] || ((SECONDS >= deadline)); then
      printf '%s\n' "${out}" >&2
      return 1
    fi
    echo "apt-get: another package manager holds the lock; waiting" >&2
    sleep 5
  done
}
