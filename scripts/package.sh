#!/usr/bin/env bash
# Makes, from this checkout, what is shipped to operators, in dist/:
#   - receiver-cli_VERSION_amd64.deb: the console on Debian's shared libraries, built with
#     Debian's hardening flags, its Depends worked out from the program; lintian must
#     accept it without an error or a warning;
#   - receiver-cli-VERSION-linux-x86_64.tar.gz: the static program for machines without
#     Debian, with its manual page, README, licence and the notices of every library
#     linked into it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
rm -rf dist build-package build-static
mkdir -p dist

# --- the Debian package
(
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  eval "$(dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CXXFLAGS $CPPFLAGS" # CMake reads no CPPFLAGS
  scripts/build.sh build-package -DCLI_STATIC_RPC=OFF -DBUILD_TESTING=OFF
)
(cd build-package && cpack -B "$PWD/../dist/cpack" >/dev/null)
mv dist/cpack/*.deb dist/
rm -rf dist/cpack
package=$(ls dist/*.deb)

# --- the static tarball
scripts/build.sh build-static -DBUILD_TESTING=OFF
version=$(sed -n 's/^project(cli VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=receiver-cli-$version-linux-x86_64
stage=build-static/$name
cmake --install build-static --prefix "$PWD/$stage" --strip >/dev/null
rm -rf "$stage/share/doc"
cp README.md LICENSE configs/config.yaml "$stage/"
# The notices of every library in the static program: the Debian copyright file of each
# package whose archive the link used.
notices=$stage/THIRD-PARTY-NOTICES
echo "receiver-cli $version links these libraries statically; their notices follow." >"$notices"
for lib in grpc++_unsecure grpc_unsecure gpr upb address_sorting cares re2 protobuf z utf8proc \
  absl_base c stdc++ gcc; do
  archive=$(g++ -print-file-name="lib$lib.a")
  [[ $archive == /* ]] || { echo "package: no archive for $lib" >&2; exit 1; }
  dpkg -S "$(realpath "$archive")" 2>/dev/null | head -1 | cut -d: -f1
done | sort -u | while read -r pkg; do
  printf '\n==== %s %s ====\n\n' "$pkg" "$(dpkg-query -W -f='${Version}' "$pkg")"
  cat "/usr/share/doc/$pkg/copyright"
done >>"$notices"
tar -C build-static -czf "dist/$name.tar.gz" --owner=0 --group=0 "$name"

# --- checks
listed=$(tar -tzf "dist/$name.tar.gz" | sort)
want="$name/
$name/LICENSE
$name/README.md
$name/THIRD-PARTY-NOTICES
$name/bin/
$name/bin/receiver-cli
$name/config.yaml
$name/share/
$name/share/man/
$name/share/man/man1/
$name/share/man/man1/receiver-cli.1.gz"
[[ $listed == "$want" ]] || { echo "package: the tarball holds:"$'\n'"$listed" >&2; exit 1; }
file "$stage/bin/receiver-cli" | grep -q "statically linked" ||
  { echo "package: the tarball's program is not static" >&2; exit 1; }

echo "== lintian $(basename "$package")"
lintian --info --display-info --fail-on error,warning "$package"
echo "Depends: $(dpkg-deb -f "$package" Depends)"
ls -l dist
