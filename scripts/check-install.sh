#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR and checks what a user gets: exactly the
# expected files, which install_manifest.txt lists, an installed program that works, and a
# manual page that renders cleanly; then builds the Debian package and checks it holds the
# same files. Both are made under a group-writable umask (002), and must hold folders
# 0755 all the same.
#   scripts/check-install.sh BUILD_DIR RECEIVER_SIM
set -euo pipefail
export LC_ALL=C.UTF-8 # the C locale's order, which the lists below are in
source "$(dirname "$0")/piped-session.sh"
build=$(cd "$1" && pwd)
sim=$2
scratch=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "check-install: $*" >&2
  exit 1
}

expected="./usr/bin/receiver-cli
./usr/share/doc/receiver-cli/README.md
./usr/share/doc/receiver-cli/changelog.gz
./usr/share/doc/receiver-cli/config.yaml.example
./usr/share/doc/receiver-cli/copyright
./usr/share/man/man1/receiver-cli.1.gz"

umask 002
DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >/dev/null
installed=$(cd "$scratch/root" && find . -type f | sort)
[[ $installed == "$expected" ]] || fail "installed files differ:"$'\n'"$installed"
modes=$(cd "$scratch/root" && find . -type d ! -perm 0755)
[[ -z $modes ]] || fail "folders not 0755 under umask 002:"$'\n'"$modes"
# What `cmake --install` says it installed, for those who remove an installation by it.
manifest=$(sed "s|^|.|" "$build/install_manifest.txt" | sort) # paths without DESTDIR
[[ $manifest == "$expected" ]] || fail "install_manifest.txt lists:"$'\n'"$manifest"
program=$scratch/root/usr/bin/receiver-cli
file "$program" | grep -q "static-pie linked" || fail "not one static program: $(file "$program")"
file "$program" | grep -q "not stripped" || fail "stripped by a plain install"

# The installed program against the simulated daemon, through pipes.
start_simulated_daemon "$sim" "$scratch/sim.log"
transcript=$(printf '%s' "$session_input" | (cd "$scratch" && "$program" -addr "$address"))
want=$(session_transcript "$address")
[[ $transcript == "$want" ]] || fail "transcript differs:"$'\n'"$transcript"
usage=$("$program" -h 2>&1) && [[ $usage == "Usage of $program:"* ]] || fail "usage: $usage"

warnings=$(LANG=C.UTF-8 man --warnings -l "$scratch/root/usr/share/man/man1/receiver-cli.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the manual page has warnings:"$'\n'"$warnings"

# A package made only to be checked here names this check as its maintainer.
(cd "$build" && cpack -B "$scratch/package" -D "CPACK_PACKAGE_CONTACT=check-install <root@localhost>" \
  >/dev/null) || fail "cpack failed"
package=$(ls "$scratch"/package/receiver-cli_*.deb)
packaged=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $NF }' | sort)
[[ $packaged == "$expected" ]] || fail "packaged files differ:"$'\n'"$packaged"
modes=$(dpkg-deb -c "$package" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $NF }')
[[ -z $modes ]] || fail "the package's folders are not 0755 under umask 002:"$'\n'"$modes"
[[ -z $(dpkg-deb -f "$package" Depends) ]] || fail "the package depends on something"
dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/bin/receiver-cli >"$scratch/packaged-program"
file "$scratch/packaged-program" | grep -q ", stripped" || fail "the packaged program is not stripped"
echo "check-install: ok ($(basename "$package"))"
