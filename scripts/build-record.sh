#!/usr/bin/env bash
# Writes the record of how the shipped files were built, in Debian's .buildinfo form
# (deb-buildinfo(5)), beside them, so that a rebuild can be set up and checked later:
#   scripts/build-record.sh DIST_DIR MAINTAINER
# It names each file in DIST_DIR with its size and checksums; the installed version of
# every package that building may have used: those that scripts/deps.sh installs for
# building, and dpkg-dev and glibc-source that package.sh uses, each with all that it
# depends on, and every package that a Debian system must have; and the environment that
# steers the build: the compiler's flags, the locale and SOURCE_DATE_EPOCH. It is written
# by dpkg-genbuildinfo, Debian's own tool, from a description of the source made for it.
# The record of one build differs from another's by its Build-Date alone, when both had
# the same packages installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(cd "$1" && pwd)
maintainer=$2
fail() {
  echo "build-record: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(dpkg-parsechangelog -l packaging/changelog -SVersion)
record=$dist/receiver-cli_${version}_amd64.buildinfo
rm -f "$record"

mkdir "$work/debian"
{
  echo "Source: receiver-cli"
  echo "Maintainer: $maintainer"
  printf 'Build-Depends: %s\n' "$({
    scripts/deps.sh --list run
    echo dpkg-dev glibc-source valgrind  # valgrind.h: the link process sees it
  } | xargs printf '%s\n' | sort -u | paste -sd, | sed 's/,/, /g')"
  echo
  echo "Package: receiver-cli"
  echo "Architecture: amd64"
} >"$work/debian/control"
for file in "$dist"/*; do
  name=${file##*/}
  case $name in
    *.deb) echo "$name $(dpkg-deb -f "$file" Section) $(dpkg-deb -f "$file" Priority)" ;;
    *) echo "$name - -" ;;
  esac
done >"$work/debian/files"
[[ -s $work/debian/files ]] || fail "nothing in $dist to record"

changelog=$PWD/packaging/changelog
(cd "$work" && dpkg-genbuildinfo --build=binary -l"$changelog" -u"$dist" -O"$record") >&2 ||
  fail "dpkg-genbuildinfo failed"
