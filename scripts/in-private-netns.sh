#!/usr/bin/env bash
# Runs a command inside a private network namespace made for it, so that a real UDP
# broadcast goes out on an interface yet never leaves this machine's sandbox:
#   loopback up, a veth pair veth0 10.213.0.1/24 <-> veth1 10.213.0.2/24, and a default
#   route over veth0.
# Exits 77 (skipped) when a namespace cannot be made here.
set -euo pipefail

if [[ ${1:-} == --inside ]]; then
  shift
  ip link set lo up
  ip link add veth0 type veth peer name veth1
  ip addr add 10.213.0.1/24 dev veth0
  ip addr add 10.213.0.2/24 dev veth1
  ip link set veth0 up
  ip link set veth1 up
  ip route add default dev veth0
  exec "$@"
fi

if ! unshare --net -- true 2>/dev/null || ! command -v ip >/dev/null; then
  echo "SKIPPED: cannot make a private network namespace here" >&2
  exit 77
fi
exec unshare --net -- "$0" --inside "$@"
