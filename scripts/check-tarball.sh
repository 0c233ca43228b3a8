#!/usr/bin/env bash
# Checks the static tarball as a machine without Debian meets it:
#   scripts/check-tarball.sh TARBALL RECEIVER_SIM
#   - it holds the expected files, and the full text of every licence that its notices
#     refer to, the LGPL's (the C library's) and the GPL's (the C++ library's) among them;
#     no file in it points at /usr/share/common-licenses;
#   - its program is static and position-independent;
#   - the program needs nothing from its host but the files of name lookup: in an empty
#     root, holding the program alone, `-h` and a piped session to the simulated daemon at
#     127.0.0.1 work; with /etc/hosts added, a session to localhost does. (Skipped, with a
#     message, where no root can be changed: neither root's rights nor user namespaces.)
set -euo pipefail
source "$(dirname "$0")/piped-session.sh"
tarball=$1
sim=$2
scratch=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "check-tarball: $*" >&2
  exit 1
}

name=$(basename "$tarball" .tar.gz)
tar -C "$scratch" -xzf "$tarball"
top=$scratch/$name
listed=$(tar -tzf "$tarball" | grep -v "^$name/licenses/." | sort)
want="$name/
$name/LICENSE
$name/README.md
$name/THIRD-PARTY-NOTICES
$name/bin/
$name/bin/receiver-cli
$name/config.yaml.example
$name/licenses/
$name/share/
$name/share/man/
$name/share/man/man1/
$name/share/man/man1/receiver-cli.1.gz"
[[ $listed == "$want" ]] || fail "the tarball holds:"$'\n'"$listed"

# --- licences
pointing=$(grep -rl /usr/share/common-licenses "$top" || true)
[[ -z $pointing ]] || fail "these point at /usr/share/common-licenses: ${pointing//$scratch\//}"
for licence in $(grep -oP '(?<![/\w])licenses/[\w+-]+(\.\d+)*' "$top/THIRD-PARTY-NOTICES" | sort -u); do
  [[ -s $top/$licence ]] || fail "the notices refer to $licence, which the tarball lacks"
done
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$top/licenses/LGPL-2.1" || fail "no text of the LGPL"
grep -q "Version 3, 29 June 2007" "$top/licenses/GPL-3" || fail "no text of the GPL"
grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$top/THIRD-PARTY-NOTICES" ||
  fail "no text of the GCC runtime library exception"
grep -q "relink" "$top/THIRD-PARTY-NOTICES" || fail "no word on relinking the C library"

# --- the program
program=$top/bin/receiver-cli
file "$program" | grep -q "static-pie linked" || fail "not a static-pie program: $(file "$program")"
readelf -h "$program" | grep -Eq '^ *Type: +DYN ' || fail "not position-independent"

# --- in an empty root
root=$scratch/root
mkdir "$root"
cp "$program" "$root/receiver-cli"
in_root() {
  if ((EUID == 0)); then
    chroot "$root" "$@"
  else
    unshare --map-root-user --root="$root" "$@"
  fi
}
if ! usage=$(in_root /receiver-cli -h 2>&1); then
  if [[ $usage == chroot:* || $usage == unshare:* ]]; then
    echo "check-tarball: SKIPPED the empty root: $usage" >&2
    exit 0
  fi
  fail "-h in an empty root: $usage"
fi
[[ $usage == "Usage of /receiver-cli:"* ]] || fail "usage in an empty root: $usage"

start_simulated_daemon "$sim" "$scratch/sim.log"
# Runs the piped session against ADDRESS in the root and compares its transcript.
session() {
  local dial=$1 transcript want
  transcript=$(printf '%s' "$session_input" | in_root /receiver-cli -addr "$dial" 2>&1)
  want=$(session_transcript "$dial")
  [[ $transcript == "$want" ]] || fail "session to $dial in $(ls -A "$root"):"$'\n'"$transcript"
}
session "$address"
mkdir "$root/etc"
echo "127.0.0.1 localhost" >"$root/etc/hosts"
session "localhost:${address##*:}"
echo "check-tarball: ok (-h, a session to $address in an empty root; to localhost with /etc/hosts)"
