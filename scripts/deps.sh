#!/usr/bin/env bash
# Installs the Debian packages that a command needs, if any is missing:
#   scripts/deps.sh run       building the console and the simulated daemon (scripts/run.sh)
#   scripts/deps.sh test      that, and the tests, fuzz targets, benchmark and format check
#   scripts/deps.sh package   that of run, and making and checking the shipped files
# Several groups may be named at once. `scripts/deps.sh --list GROUP...` prints the packages
# that those groups name, one a line, and installs nothing.
set -euo pipefail

for_run=(
  cmake g++ make pkg-config
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libutf8proc-dev  # Unicode tables for the line editor, linked into the static program
)
for_test=(
  libgtest-dev libgmock-dev
  python3-pyte  # a terminal emulator: what the console shows at a terminal is tested
  tmux  # a terminal that reflows its rows on a resize
  valgrind  # the benchmark counts instructions; valgrind.h: the link process sees it
  clang clang-format libclang-rt-14-dev  # fuzz targets, format check
  man-db groff-base file dpkg-dev  # the installed manual page and the package are checked
  iproute2 util-linux  # private network namespaces for the discovery tests
)
for_package=(
  valgrind  # valgrind.h, so that the shipped program is built as the tested one is
  dpkg-dev file man-db util-linux
  lintian devscripts  # devscripts: hardening-check
  locales  # --check-reproducible builds under a locale of its own
  # glibc-source: the C library's source ships beside the static program; its version
  # is that of the C library linked in, added below once libc6-dev is there.
)

# install PACKAGE...: installs those of the packages that are missing ("name=version"
# asks for that version).
install() {
  local package version status missing=() sudo=()
  for package in "$@"; do
    version='*'
    [[ $package != *=* ]] || version=${package#*=}
    status=$(dpkg-query -W -f='${Status} ${Version}' "${package%%=*}" 2>/dev/null || true)
    # shellcheck disable=SC2053 # the version is a pattern: any, or the one asked for
    [[ $status == "install ok installed "$version ]] || missing+=("$package")
  done
  ((${#missing[@]} > 0)) || return 0
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq >&2
  # --allow-downgrades: glibc-source back to the version of the C library, if it is newer.
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    --allow-downgrades "${missing[@]}" </dev/null >&2
}

action=install
if [[ ${1:-} == --list ]]; then
  action=list
  shift
fi
(($# > 0)) || {
  echo "usage: scripts/deps.sh [--list] run|test|package..." >&2
  exit 2
}
list() {
  printf '%s\n' "$@"
}
"$action" "${for_run[@]}"
for group in "$@"; do
  case $group in
    run) ;;
    test) "$action" "${for_test[@]}" ;;
    package)
      "$action" "${for_package[@]}"
      if [[ $action == list ]]; then
        list glibc-source
      else
        install "glibc-source=$(dpkg-query -W -f='${Version}' libc6-dev)"
      fi
      ;;
    *)
      echo "deps: no group $group" >&2
      exit 2
      ;;
  esac
done
