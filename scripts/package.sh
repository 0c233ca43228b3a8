#!/usr/bin/env bash
# Makes, from this checkout, what is shipped to operators, in dist/:
#   - receiver-cli_VERSION_amd64.deb: the console on Debian's shared libraries, its Depends
#     worked out from the program; lintian must accept it without an error or a warning,
#     pedantic ones included;
#   - receiver-cli-VERSION-linux-x86_64.tar.gz: the static program for machines without
#     Debian, with its manual page, README, example settings, licence, the notices of every
#     library linked into it, the full text of every licence those name, and in relink/
#     what relinking it with another C library takes (scripts/relink-kit.sh);
#   - glibc-GLIBC_VERSION-source.tar.gz: the source of the C library linked into the static
#     program, Debian's, which its licence (the LGPL) asks to be shipped with the program;
#   - receiver-cli_VERSION_amd64.buildinfo: the record of the build (scripts/build-record.sh):
#     the files' checksums, the versions of the packages used, the flags.
# Both programs are built with Debian's flags (CMAKE_BUILD_TYPE=None adds none of its
# own), hardening included: stack protector, fortified calls, full RELRO, immediate
# binding, and a position-independent program, the static one too. The shipped files
# rebuild bit for bit: every date in them is that of the newest changelog entry, no path of
# the checkout reaches them, and this script sets the umask and locale that they depend on.
#   scripts/package.sh                        writes dist/
#   scripts/package.sh --check-reproducible   makes them twice, from copies of this
#       checkout's tracked files at two different paths, under different umasks (022,
#       002), locales (C.UTF-8; et_EE.UTF-8, whose collation differs) and time zones, and
#       compares them byte for byte (with diffoscope's report of a difference, where
#       diffoscope is installed), and the two build records but for their dates and paths
# Debian requires the package to name its maintainer: whoever builds it, as DEBFULLNAME
# and DEBEMAIL name them for Debian's own tools, or else git's user.name and user.email.
set -euo pipefail
cd "$(dirname "$0")/.."

# Whatever the caller's: new files 0644 and folders 0755 (the package's and the tarball's
# too), and the C locale's collation (sort, globs) and messages.
umask 022
unset LANGUAGE "${!LC_@}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

fail() {
  echo "package: $*" >&2
  exit 1
}

export DEBFULLNAME=${DEBFULLNAME:-$(git config user.name || true)}
export DEBEMAIL=${DEBEMAIL:-$(git config user.email || true)}
[[ -n $DEBFULLNAME && -n $DEBEMAIL ]] || fail "Debian requires the package to name its" \
  "maintainer: set DEBFULLNAME and DEBEMAIL (or git's user.name and user.email)"
maintainer="$DEBFULLNAME <$DEBEMAIL>"

# copy_checkout DIR UMASK: copies this checkout's tracked files into DIR as git checks them
# out under that umask: 0666 or 0777, less the umask.
copy_checkout() {
  (
    umask "$2"
    mkdir -p "$1"
    git ls-files -z | tar --null -T - --mode=a+rw -cf - | tar -xf - --no-same-permissions -C "$1"
  )
}

# package_in DIR UMASK LOCALE TZ: runs this script in DIR under that umask, locale and time
# zone, logging to DIR.log.
package_in() {
  local dir=$1 mask=$2 locale=$3 zone=$4
  echo "== packaging in $dir (umask $mask, $locale, TZ=$zone)" >&2
  (cd "$dir" && umask "$mask" && LC_ALL=$locale LANG=$locale TZ=$zone scripts/package.sh) \
    >"$dir.log" 2>&1 || {
    tail -n 40 "$dir.log" >&2
    fail "packaging in $dir failed"
  }
}

# Sets `locale` to a locale whose collation is not the C locale's ("z" sorts between "s"
# and "t"), made in a folder of its own where the system has not got it.
collating_locale() {
  locale=et_EE.UTF-8
  if ! locale -a | grep -qx et_EE.utf8; then
    export LOCPATH=$scratch/locales
    mkdir "$LOCPATH"
    localedef -i et_EE -f UTF-8 "$LOCPATH/$locale" ||
      fail "could not make the locale $locale (the package locales has its sources)"
    ln -s /usr/lib/locale/C.utf8 "$LOCPATH/C.utf8" # the locale this script sets
  fi
  [[ $(printf 't\nz\n' | LC_ALL=$locale sort | head -1) == z ]] ||
    fail "the locale $locale does not collate as it should"
}

check_reproducible() {
  local a b file name locale differ=0
  scripts/deps.sh package
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  collating_locale
  # Paths of different lengths, so that a path left in a file shows as a difference.
  a=$scratch/first
  b=$scratch/second-build/of/receiver-cli
  copy_checkout "$a" 022
  copy_checkout "$b" 002
  package_in "$a" 022 C.UTF-8 UTC
  package_in "$b" 002 "$locale" '<+1345>-13:45'
  [[ $(cd "$a/dist" && ls) == "$(cd "$b/dist" && ls)" ]] ||
    fail "the two builds made different files: $(ls "$a/dist") and $(ls "$b/dist")"
  for file in "$a"/dist/*; do
    name=${file##*/}
    if [[ $name == *.buildinfo ]]; then
      # A record names its build's date and checkout; all else must be the same.
      if diff <(record_without_date_and_path "$file" "$a") \
        <(record_without_date_and_path "$b/dist/$name" "$b"); then
        echo "same but for the date and path: $name"
      else
        differ=1
      fi
    elif cmp -s "$file" "$b/dist/$name"; then
      echo "same: $(sha256sum <"$file" | cut -d' ' -f1)  $name"
    else
      differ=1
      echo "DIFFERENT: $name"
      if command -v diffoscope >/dev/null; then
        diffoscope "$file" "$b/dist/$name" || true
      fi
    fi
  done
  ((differ == 0)) || fail "the two builds differ"
  echo "package: both builds made the same bytes"
}

# record_without_date_and_path RECORD CHECKOUT
record_without_date_and_path() {
  grep -v '^Build-Date:' "$1" | sed "s|$2|CHECKOUT|g"
}

if [[ ${1:-} == --check-reproducible ]]; then
  check_reproducible
  exit 0
fi
(($# == 0)) || {
  echo "usage: scripts/package.sh [--check-reproducible]" >&2
  exit 2
}

scripts/deps.sh package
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
scripts/build.sh build-package -DCMAKE_BUILD_TYPE=None -DCLI_STATIC_RPC=OFF -DBUILD_TESTING=OFF \
  "-DCLI_PACKAGE_CONTACT=$maintainer"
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
scripts/relink-kit.sh build-static "$stage/relink"

# The C library's source: Debian's glibc source package, as glibc-source holds it (the
# upstream archive, and Debian's changes and build files), of the version linked in.
glibc=$(dpkg-query -W -f='${Version}' libc6-dev)
[[ $(dpkg-query -W -f='${Version}' glibc-source) == "$glibc" ]] ||
  fail "glibc-source is not of the version of libc6-dev, $glibc: scripts/deps.sh package"
glibc_source=glibc-$glibc-source.tar.gz
tar -C /usr/src --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
  --numeric-owner --mode='u=rwX,go=rX' --transform="s|^glibc|glibc-$glibc|" -cf - glibc |
  gzip -9n >"dist/$glibc_source"

# The notices: the Debian copyright file of each package that an archive or start-up file
# of the link came from (the link map names them), each text once, under a line that no
# text holds. Where they point at a licence in /usr/share/common-licenses, which machines
# without Debian lack, they point at its copy in licenses/ instead.
map=build-static/cmd/cli/receiver-cli.map
inputs=$({
  sed -n 's|^\(/[^(]*\.a\)(.*|\1|p' "$map"    # archives that gave members
  sed -n 's|^LOAD \(/[^ ]*\.o\)$|\1|p' "$map" # start-up files
} | xargs realpath | grep -v "^$PWD/" | sort -u)
packages=$(for input in $inputs; do
  dpkg -S "$input" 2>/dev/null | head -1 | cut -d: -f1 | grep . || fail "no package holds $input"
done | sort -u)
[[ $packages == *libc6-dev* ]] || fail "the link map names no C library: $packages"
marker='==>'
notices=$stage/THIRD-PARTY-NOTICES
cat >"$notices" <<EOF
receiver-cli $version links these libraries statically: the packages of Debian 12 that
they come from follow, each copyright file once, under a line that names the packages and
their source, between "$marker" and "<==". Where a copyright file refers to a licence in
licenses/, that file in this folder holds the licence's full text.

The GNU C Library (package libc6-dev, from Debian's glibc $glibc) is
linked in under the GNU Lesser General Public License, version 2.1 (licenses/LGPL-2.1),
which lets you relink this program with a modified version of that library. What that
takes is shipped with it:
  - relink/ holds the rest of the program as it was linked: its own code in relink/own
    (object files and archives, with their debugging information), and in relink/lib
    the members that it uses of the other libraries below. relink/relink.sh links them
    with the command and flags that made this program, taking the C library from a
    folder that you name:
      relink/relink.sh /path/to/glibc/lib
    It needs a C++ compiler; with Debian 12's g++ and glibc $glibc, it
    makes this program byte for byte (once stripped).
  - The source of the C library, Debian's glibc $glibc (the upstream
    archive with Debian's changes and build files), is shipped beside this archive as
    $glibc_source. Whoever passes this program on passes that
    file on with it. On Debian, it is also what \`apt-get source glibc=$glibc\`
    fetches.
EOF
declare -A shown
for pkg in $packages; do
  copyright=/usr/share/doc/$pkg/copyright
  text=$(sha256sum <"$copyright")
  [[ -z ${shown[$text]:-} ]] || continue
  shown[$text]=1
  ! grep -qF -e "$marker" -e '<==' "$copyright" || fail "$copyright holds the notices' marker"
  sharing=$(for other in $packages; do
    if [[ $(sha256sum <"/usr/share/doc/$other/copyright") == "$text" ]]; then echo "$other"; fi
  done | paste -sd' ')
  printf '\n%s %s (%s) <==\n\n' "$marker" "$sharing" \
    "$(dpkg-query -W -f='${source:Package} ${source:Version}' "$pkg")"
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

scripts/build-record.sh dist "$maintainer"

# --- checks
scripts/check-tarball.sh "dist/$name.tar.gz" build-static/sim/receiver-sim

echo "== hardening of the Debian package's program"
dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/bin/receiver-cli >build-package/packaged-program
hardening-check --nocfprotection build-package/packaged-program

echo "== lintian $(basename "$package")"
lintian --info --display-info --pedantic --fail-on error,warning,pedantic "$package"
echo "Depends: $(dpkg-deb -f "$package" Depends)"
ls -l dist
