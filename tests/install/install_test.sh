#!/bin/sh
# Installs the build tree into a temporary prefix with cmake --install and runs the installed programs.
set -u
# $1: the build tree, $2: the programs linked as static PIE, in one word.
build=$1
static_programs=$2
here=$(dirname "$0")
. "$here/installed_checks.sh"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1; then
  cat "$prefix.log"; rm -f "$prefix.log"
  echo "FAIL: cmake --install"
  exit 1
fi
rm -f "$prefix.log"

check_installed "$build/bin" "$prefix/bin" "$prefix/share/man/man1" "$static_programs"
# The lintian override is the Debian package's alone.
[ -e "$prefix/share/lintian" ] && fail "cmake --install installs share/lintian"
if [ $failures -gt 0 ]; then
  exit 1
fi
if [ $checked -eq 0 ]; then
  echo "none of huskal, huskal-command and vplay is built yet"
  exit 77
fi
echo "installed programs run: $checked of 3"
