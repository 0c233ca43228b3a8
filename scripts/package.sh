#!/usr/bin/env bash
# Makes, from this checkout, what is shipped to operators, in dist/:
#   - receiver-cli_VERSION_amd64.deb: the console on Debian's shared libraries, its Depends
#     worked out from the program; lintian must accept it without an error or a warning,
#     pedantic ones included;
#   - receiver-cli-VERSION-linux-x86_64.tar.gz: the static program for machines without
#     Debian, with its manual page, README, example settings, licence, the notices of every
#     library linked into it and the full text of every licence those name.
# Both programs are built with Debian's flags (CMAKE_BUILD_TYPE=None adds none of its
# own), hardening included: stack protector, fortified calls, full RELRO, immediate
# binding, and a position-independent program, the static one too. Both files rebuild bit
# for bit: every date in them is that of the newest changelog entry, and no path of the
# checkout reaches the programs.
#   scripts/package.sh                        writes dist/
#   scripts/package.sh --check-reproducible   makes both twice, from copies of this
#       checkout's tracked files at two different paths, and compares them byte for byte
#       (with diffoscope's report of the difference, where diffoscope is installed)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package: $*" >&2
  exit 1
}

check_reproducible() {
  local copy a b differ=0
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # Paths of different lengths, so that a path left in a file shows as a difference.
  a=$scratch/first
  b=$scratch/second-build/of/receiver-cli
  for copy in "$a" "$b"; do
    mkdir -p "$copy"
    git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$copy"
    echo "== packaging in $copy" >&2
    "$copy/scripts/package.sh" >"$copy.log" 2>&1 || {
      tail -n 40 "$copy.log" >&2
      fail "packaging in $copy failed"
    }
  done
  [[ $(cd "$a/dist" && ls) == "$(cd "$b/dist" && ls)" ]] ||
    fail "the two builds made different files: $(ls "$a/dist") and $(ls "$b/dist")"
  for file in "$a"/dist/*; do
    if cmp -s "$file" "$b/dist/${file##*/}"; then
      echo "same: $(sha256sum <"$file" | cut -d' ' -f1)  ${file##*/}"
    else
      differ=1
      echo "DIFFERENT: ${file##*/}"
      if command -v diffoscope >/dev/null; then
        diffoscope "$file" "$b/dist/${file##*/}" || true
      fi
    fi
  done
  ((differ == 0)) || fail "the two builds differ"
  echo "package: both builds made the same bytes"
}

if [[ ${1:-} == --check-reproducible ]]; then
  check_reproducible
  exit 0
fi
(($# == 0)) || {
  echo "usage: scripts/package.sh [--check-reproducible]" >&2
  exit 2
}

scripts/deps.sh
rm -rf dist build-package build-static
mkdir -p dist

# Every time stamp in what is made: the compilers' (__DATE__), CPack's, tar's.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
export SOURCE_DATE_EPOCH
# Debian's flags. Their -ffile-prefix-map maps this checkout, the build folders within it
# too, to ".", in the debug information and in __FILE__ alike.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS" # CMake reads no CPPFLAGS

# --- the Debian package
scripts/build.sh build-package -DCMAKE_BUILD_TYPE=None -DCLI_STATIC_RPC=OFF -DBUILD_TESTING=OFF
(cd build-package && cpack -B "$PWD/../dist/cpack" >/dev/null)
mv dist/cpack/*.deb dist/
rm -rf dist/cpack
package=$(ls dist/*.deb)

# --- the static tarball
scripts/build.sh build-static -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF
version=$(sed -n 's/^project(cli VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=receiver-cli-$version-linux-x86_64
stage=build-static/$name
cmake --install build-static --prefix "$PWD/$stage" --strip >/dev/null
# The documents lie at the top, where they are seen first; the Debian copyright file and
# changelog give way to the notices below.
mv "$stage"/share/doc/receiver-cli/{README.md,config.yaml.example} "$stage/"
rm -rf "$stage/share/doc"
cp LICENSE "$stage/"

# The notices: the Debian copyright file of each package that an archive or start-up file
# of the link came from (the link map names them), each once. Where they point at a licence
# in /usr/share/common-licenses, which machines without Debian lack, they point at its copy
# in licenses/ instead.
map=build-static/cmd/cli/receiver-cli.map
inputs=$({
  sed -n 's|^\(/[^(]*\.a\)(.*|\1|p' "$map"       # archives that gave members
  sed -n 's|^LOAD \(/[^ ]*\.o\)$|\1|p' "$map"    # start-up files
} | xargs realpath | grep -v "^$PWD/" | sort -u)
packages=$(for input in $inputs; do
  dpkg -S "$input" 2>/dev/null | head -1 | cut -d: -f1 | grep . || fail "no package holds $input"
done | sort -u)
[[ $packages == *libc6-dev* ]] || fail "the link map names no C library: $packages"
glibc=$(dpkg-query -W -f='${source:Version}' libc6-dev)
maintainer=$(dpkg-deb -f "$package" Maintainer)
notices=$stage/THIRD-PARTY-NOTICES
cat >"$notices" <<EOF
receiver-cli $version links these libraries statically: the packages of Debian 12 that
they come from follow, each with its copyright file. Where a copyright file refers to a
licence in licenses/, that file in this folder holds the licence's full text.

The GNU C Library (package libc6-dev, from Debian's glibc $glibc) is linked in under the
GNU Lesser General Public License, version 2.1 (licenses/LGPL-2.1), which lets you relink
this program with a modified version of that library:
  - The complete source of receiver-cli $version, from which this program was built, is
    available from its maintainers, $maintainer,
    for three years from this release, for no more than the cost of sending it.
  - The library's source is Debian's glibc source package, version $glibc
    (apt-get source glibc=$glibc).
  - On Debian 12, scripts/package.sh in that source builds this program from it, with the
    packages that scripts/deps.sh installs. To link another C library, build the program
    alone with the folder of that library's archives and start-up files searched first:
      cmake -S . -B build-relink -DBUILD_TESTING=OFF \\
        -DCMAKE_EXE_LINKER_FLAGS="-B/path/to/glibc/lib -L/path/to/glibc/lib"
      cmake --build build-relink --target cli
    The program is then build-relink/cmd/cli/receiver-cli, and its link map beside it,
    receiver-cli.map, names the files that the C library came from.
EOF
declare -A shown
for pkg in $packages; do
  copyright=$(realpath "/usr/share/doc/$pkg/copyright")
  [[ -z ${shown[$copyright]:-} ]] || continue
  shown[$copyright]=1
  sharing=$(for other in $packages; do
    if [[ $(realpath "/usr/share/doc/$other/copyright") == "$copyright" ]]; then echo "$other"; fi
  done | paste -sd' ')
  printf '\n==== %s (%s) ====\n\n' "$sharing" "$(dpkg-query -W -f='${source:Package} ${source:Version}' "$pkg")"
  cat "$copyright"
done >"$stage/notices.tmp"
mkdir -p "$stage/licenses"
for licence in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9+_-]*\([.][0-9][0-9]*\)*' \
  "$stage/notices.tmp" | sort -u); do
  cp -L "$licence" "$stage/licenses/"
done
sed 's|/usr/share/common-licenses/|licenses/|g' "$stage/notices.tmp" >>"$notices"
rm "$stage/notices.tmp"

tar -C build-static --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 \
  --group=0 --numeric-owner --mode='u=rwX,go=rX' -cf - "$name" | gzip -9n >"dist/$name.tar.gz"

# --- checks
scripts/check-tarball.sh "dist/$name.tar.gz" build-static/sim/receiver-sim

echo "== hardening of the Debian package's program"
dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/bin/receiver-cli >build-package/packaged-program
hardening-check --nocfprotection build-package/packaged-program
echo "== hardening of the static program"
# hardening-check looks for the functions that a program imports, which a static one has
# none of. Full RELRO and immediate binding show in the program; its own code's calls of
# the stack protector and of fortified functions in one archive of all that code.
hardening-check --nocfprotection --nostackprotector --nofortify "$stage/bin/receiver-cli"
own=build-static/own-code.a
{
  echo "create $own"
  printf 'addmod %s\n' build-static/cmd/cli/CMakeFiles/cli.dir/*.o
  printf 'addlib %s\n' $(find build-static/cmd build-static/internal -name '*.a' | sort)
  echo save
} | ar -M
hardening-check --nocfprotection "$own"
readelf -h "$stage/bin/receiver-cli" | grep -E '^ *Type:'
readelf -lW "$stage/bin/receiver-cli" | grep -q '^ *INTERP' && fail "the static program has an interpreter"
readelf -dW "$stage/bin/receiver-cli" | grep -Eq 'FLAGS_1.* PIE' ||
  fail "the static program is not position-independent"

echo "== lintian $(basename "$package")"
lintian --info --display-info --pedantic --fail-on error,warning,pedantic "$package"
echo "Depends: $(dpkg-deb -f "$package" Depends)"
ls -l dist
