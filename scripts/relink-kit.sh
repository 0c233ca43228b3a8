#!/usr/bin/env bash
# Writes what relinking the static program with another C library takes, as the C
# library's licence (the LGPL) asks, into a folder of the tarball:
#   scripts/relink-kit.sh BUILD_DIR OUT_DIR
#   - OUT_DIR/own: the program's own code, its object files and archives, and OUT_DIR/lib:
#     the archives of the other libraries (gRPC, protobuf, abseil and the rest); each
#     archive holds just the members that the link took, in their order. Neither the C
#     library nor the compiler's own libraries (libstdc++, libgcc): the compiler brings
#     those;
#   - OUT_DIR/relink.sh: the command that linked the program (CMake's, with Debian's flags
#     for the link), on those files, with the C library taken from a folder given to it.
# With the same compiler and C library, relink.sh makes the program byte for byte. The
# compiler's flags that only compiling reads, which CMake also puts in the link command,
# are left out: those in CXXFLAGS (package.sh exports Debian's) and the path maps.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
program_dir=$build/cmd/cli
map=$program_dir/receiver-cli.map
fail() {
  echo "relink-kit: $*" >&2
  exit 1
}

# What the link took from archives: "ARCHIVE(MEMBER)" lines, as the command named them.
taken=$(sed -n '1,/^Discarded input sections/s/^\([^ (][^(]*\.a\)(\([^)]*\)).*/\1 \2/p' "$map")
[[ -n $taken ]] || fail "$map names no archive members"

# Copies ARCHIVE into the folder DEST with only the members the link took. Names may repeat in
# an archive (gRPC's does), so each member is taken by its name and its count among those
# of that name; a name taken once keeps every member of that name, which the link then
# treats as it did before, since it did not take the others.
prune() {
  local archive=$1 dest=$2 path work kept=()
  path=$(cd "$program_dir" && realpath "$archive")
  work=$(mktemp -d)
  while read -r index count name; do
    mkdir "$work/$index"
    (cd "$work/$index" && ar xN "$count" "$path" "$name")
    kept+=("$work/$index/$name")
  done < <(ar t "$path" | awk -v archive="$archive" -v taken="$taken" '
    BEGIN {
      n = split(taken, lines, "\n")
      for (i = 1; i <= n; i++) {
        split(lines[i], field, " ")
        if (field[1] == archive) wanted[field[2]] = 1
      }
    }
    { count[$0]++; if ($0 in wanted) print NR, count[$0], $0 }')
  [[ ! -e $dest/${archive##*/} ]] || fail "two archives named ${archive##*/}"
  ar qcsD "$dest/${archive##*/}" "${kept[@]}"
  rm -rf "$work"
}

rm -rf "${out:?}/own" "${out:?}/lib"
mkdir -p "$out/own" "$out/lib"
# CMake's link command, less the compiler's flags that only compiling reads (which name the
# checkout's path).
read -ra words <"$program_dir/CMakeFiles/cli.dir/link.txt"
command=()
for word in "${words[@]}"; do
  [[ " ${CXXFLAGS:-} " != *" $word "* && $word != -ffile-prefix-map=* ]] || continue
  case $word in
    */c++ | */g++) command+=(c++) ;;
    -Wl,-Map=*) command+=(-Wl,-Map=receiver-cli.map) ;;
    -o) ;;
    receiver-cli) command+=("-o receiver-cli") ;;
    *.o)
      cp "$program_dir/$word" "$out/own/"
      command+=("own/${word##*/}")
      ;;
    *.a)
      # Only archives the link took members from. The program's own are those it built,
      # which the command names by relative paths.
      if awk -v archive="$word" '$1 == archive { found = 1 } END { exit !found }' <<<"$taken"; then
        dest=lib
        [[ $word == /* ]] || dest=own
        prune "$word" "$out/$dest"
        command+=("$dest/${word##*/}")
      fi
      ;;
    *) command+=("$word") ;;
  esac
done

{
  cat <<'EOF'
#!/bin/sh
# Links receiver-cli again as bin/receiver-cli was linked, with the same command and flags
# (full RELRO, immediate binding, a position-independent static program), from its own
# code in own/ and the members that it takes of the other libraries in lib/. The
# compiler's own libraries come from the compiler.
#   relink/relink.sh [DIR]
# DIR holds the C library to link with: its archives (libc.a, libm.a and the others) and
# start-up files (rcrt1.o, crti.o, crtn.o), taken before the compiler's. Writes
# relink/receiver-cli and its link map, relink/receiver-cli.map, which names the files that
# each part of the program came from. With Debian 12's g++ and the C library that
# THIRD-PARTY-NOTICES names, `strip relink/receiver-cli` gives bin/receiver-cli byte for byte.
set -eu
if [ $# -gt 0 ]; then
  dir=$(cd "$1" && pwd)
  set -- "-B$dir/" "-L$dir"
fi
cd "$(dirname "$0")"
EOF
  printf 'exec %s "$@"' "${command[0]}"
  printf ' \\\n  %s' "${command[@]:1}"
  printf '\n'
} >"$out/relink.sh"
chmod +x "$out/relink.sh"
