#!/usr/bin/env bash
# Checks the static tarball as a machine without Debian meets it:
#   scripts/check-tarball.sh TARBALL RECEIVER_SIM
#   - it holds the expected files, and the full text of every licence that its notices
#     refer to, the LGPL's (the C library's) and the GPL's (the C++ library's) among them;
#     no file in it points at /usr/share/common-licenses; the notices hold each text once;
#   - its program is static, position-independent and hardened: full RELRO, immediate
#     binding, and its own code built with the stack protector and fortified calls;
#   - what relink/ holds makes the program again: with the C library it was linked with,
#     byte for byte; with another (a copy of Debian's, one of its files changed, in a
#     folder of its own), a program that takes its C library from there alone, is
#     hardened as the shipped one, and works as the next point says;
#   - the program needs nothing from its host but the files of name lookup: in an empty
#     root, holding the program alone, `-h` and a piped session to the simulated daemon at
#     127.0.0.1 work; with /etc/hosts added, a session to localhost does. (Skipped, with a
#     message, where no root can be changed: neither root's rights nor user namespaces.)
set -euo pipefail
export LC_ALL=C.UTF-8 # the C locale's order, which the list below is in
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
listed=$(tar -tzf "$tarball" | grep -v -e "^$name/licenses/." -e "^$name/relink/own/." \
  -e "^$name/relink/lib/." | sort)
want="$name/
$name/LICENSE
$name/README.md
$name/THIRD-PARTY-NOTICES
$name/bin/
$name/bin/receiver-cli
$name/config.yaml.example
$name/licenses/
$name/relink/
$name/relink/lib/
$name/relink/own/
$name/relink/relink.sh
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
grep -q "relink/relink.sh" "$top/THIRD-PARTY-NOTICES" || fail "no word on relinking the C library"
# Each copyright text once, each under a line of the form that only those lines have.
duplicates=$(awk '/^==> .* <==$/ { n++; next } { text[n] = text[n] $0 "\n" }
  END { for (i in text) if (i > 0 && seen[text[i]]++) print i }' "$top/THIRD-PARTY-NOTICES")
[[ -z $duplicates ]] || fail "the notices hold a copyright text more than once"
sections=$(sed -n '/^==> .* <==$/,$p' "$top/THIRD-PARTY-NOTICES")
[[ $(grep -c -e '==>' -e '<==' <<<"$sections") == "$(grep -c '^==> .* <==$' <<<"$sections")" ]] ||
  fail "the notices' marker appears outside the lines that begin their sections"

# --- the program
program=$top/bin/receiver-cli
# hardened PROGRAM: whether PROGRAM is a static position-independent program with full
# RELRO and immediate binding, which hardening-check also reports (it looks for the stack
# protector and fortified functions among the functions that a program imports, which a
# static one has none of: own_code_hardened checks those).
hardened() {
  file "$1" | grep -q "static-pie linked" || fail "not a static-pie program: $(file "$1")"
  readelf -h "$1" | grep -Eq '^ *Type: +DYN ' || fail "$1 is not position-independent"
  ! readelf -lW "$1" | grep -q '^ *INTERP' || fail "$1 has an interpreter"
  readelf -dW "$1" | grep -Eq 'FLAGS_1.* NOW.* PIE' || fail "$1: not FLAGS_1 NOW PIE"
  readelf -dW "$1" | grep -Eq 'FLAGS.* BIND_NOW' || fail "$1 does not bind immediately"
  readelf -lW "$1" | grep -q '^ *GNU_RELRO' || fail "$1 has no RELRO"
  hardening-check --nocfprotection --nostackprotector --nofortify "$1"
}
# The program's own code, as relink/ holds it, in one archive that hardening-check reads:
# the stack protector and fortified calls in it.
own_code_hardened() {
  local own=$scratch/own-code.a
  {
    echo "create $own"
    printf 'addmod %s\n' "$top"/relink/own/*.o
    printf 'addlib %s\n' "$top"/relink/own/*.a
    echo save
  } | ar -M
  hardening-check --nocfprotection "$own" | tee "$scratch/own-code.report"
  grep -q 'Stack protected: yes' "$scratch/own-code.report" || fail "own code: no stack protector"
  grep -q 'Fortify Source functions: yes' "$scratch/own-code.report" ||
    fail "own code: no fortified calls"
}
echo "== hardening of the static program"
hardened "$program" | tee "$scratch/shipped.report"
own_code_hardened

# --- relinking, as the C library's licence allows
relink=$top/relink
# run_relink [DIR]: runs relink/relink.sh, failing with its output.
run_relink() {
  "$relink/relink.sh" "$@" >"$scratch/relink.log" 2>&1 ||
    fail "relink/relink.sh $*:"$'\n'"$(cat "$scratch/relink.log")"
}
run_relink
strip -o "$scratch/relinked" "$relink/receiver-cli"
cmp -s "$scratch/relinked" "$program" ||
  fail "relinked with the same C library, the program differs from bin/receiver-cli"
# Another C library: Debian's, copied into a folder of its own, where its linker script
# libm.a names its parts, and one of its members marked as a modified library's would be.
libc=$scratch/libc
mkdir "$libc"
mapfile -t files < <(dpkg -L libc6-dev | grep -E '^/usr/lib/x86_64-linux-gnu/[^/]+\.(a|o)$')
cp "${files[@]}" "$libc/"
sed -i "s|/usr/lib/x86_64-linux-gnu/|$libc/|g" "$libc/libm.a"
mark="C library modified for check-tarball"
(cd "$scratch" && ar x "$libc/libc.a" libc-start.o &&
  objcopy --add-section .comment=<(printf '%s\0' "$mark") libc-start.o &&
  ar r "$libc/libc.a" libc-start.o)
run_relink "$libc"
compiler=$(dirname "$(c++ -print-libgcc-file-name)")
elsewhere=$(awk '$1 == "LOAD" { print $2 }' "$relink/receiver-cli.map" |
  grep -v -e '^own/' -e '^lib/' -e "^$libc/" -e "^$compiler/" || true)
[[ -z $elsewhere ]] || fail "relinked with $libc, the program took these from elsewhere: $elsewhere"
readelf -p .comment "$relink/receiver-cli" | grep -q "$mark" ||
  fail "relinked with $libc, the program holds no sign of the changed C library"
echo "== hardening of the program relinked with another C library"
hardened "$relink/receiver-cli" | tee "$scratch/relinked.report"
[[ $(tail -n +2 "$scratch/relinked.report") == "$(tail -n +2 "$scratch/shipped.report")" ]] ||
  fail "the relinked program is not hardened as the shipped one"
# Its symbols (it is not stripped) hold the stack protector's handler and the fortified
# functions that the code built with them calls.
symbols=$(nm --defined-only "$relink/receiver-cli" | awk '{ print $NF }')
grep -qx __stack_chk_fail <<<"$symbols" || fail "the relinked program has no stack protector"
fortified=$(grep -E '^__[a-z][a-z0-9_]*_chk$' <<<"$symbols" | grep -v '^__stack_chk' | sort -u |
  paste -sd' ')
[[ -n $fortified ]] || fail "the relinked program calls no fortified function"
echo " Stack protector: __stack_chk_fail; fortified functions: $fortified"

# --- in an empty root
# in_empty_root PROGRAM: -h and the sessions, with PROGRAM alone in a new root; returns 1
# where no root can be changed.
in_empty_root() {
  local root usage
  root=$(mktemp -d "$scratch/root.XXXXXX")
  cp "$1" "$root/receiver-cli"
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
      return 1
    fi
    fail "$1: -h in an empty root: $usage"
  fi
  [[ $usage == "Usage of /receiver-cli:"* ]] || fail "$1: usage in an empty root: $usage"
  session "$address"
  mkdir "$root/etc"
  echo "127.0.0.1 localhost" >"$root/etc/hosts"
  session "localhost:${address##*:}"
}
# session ADDRESS: runs the piped session against ADDRESS in the root and compares its
# transcript.
session() {
  local dial=$1 transcript want
  transcript=$(printf '%s' "$session_input" | in_root /receiver-cli -addr "$dial" 2>&1)
  want=$(session_transcript "$dial")
  [[ $transcript == "$want" ]] || fail "session to $dial in $(ls -A "$root"):"$'\n'"$transcript"
}
start_simulated_daemon "$sim" "$scratch/sim.log"
in_empty_root "$program" || exit 0
in_empty_root "$relink/receiver-cli"
echo "check-tarball: ok (the relinked program the same; -h, a session to $address in an empty" \
  "root, to localhost with /etc/hosts: the shipped program and the one relinked with another" \
  "C library)"
