#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if any is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libutf8proc-dev  # Unicode tables for the line editor, linked into the static program
  python3-pyte  # a terminal emulator: what the console shows at a terminal is tested
  tmux  # a terminal that reflows its rows on a resize
  libgtest-dev libgmock-dev
  clang clang-format libclang-rt-14-dev  # fuzz targets, format check
  valgrind                  # the benchmark counts instructions; the link process sees it (valgrind.h)
  man-db groff-base file dpkg-dev lintian devscripts  # the manual page and the packages are checked (devscripts: hardening-check)
  iproute2 util-linux  # private network namespaces for the discovery tests
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq >&2
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" </dev/null >&2
