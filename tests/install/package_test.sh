#!/bin/sh
# Builds the Debian package with CPack into a temporary directory, unpacks it and runs its programs.
set -u
build=$1
here=$(dirname "$0")
. "$here/installed_checks.sh"

if [ ! -x "$build/bin/huskal" ] && [ ! -x "$build/bin/huskal-command" ] && [ ! -x "$build/bin/vplay" ]; then
  echo "none of huskal, huskal-command and vplay is built yet"
  exit 77
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
deb=$(ls "$out"/huskal_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  cat "$out/cpack.log"
  echo "FAIL: cpack made no huskal_*.deb"
  exit 1
fi

failures=0
[ "$(dpkg-deb -f "$deb" Package)" = huskal ] || fail "the package is not named huskal"
depends=$(dpkg-deb -f "$deb" Depends)
if [ -x "$build/bin/vplay" ]; then
  for library in libsdl2 libsndfile1; do
    echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
  done
fi
# Every dependency must name a real package; here each is installed, as the programs run.
for name in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
  dpkg-query -W "$name" > /dev/null 2>&1 || fail "Depends names $name, which is not an installed package"
done
package_failures=$failures

mkdir "$out/root"
dpkg-deb -x "$deb" "$out/root"
check_installed "$build/bin" "$out/root/usr/bin" "$out/root/usr/share/man/man1"
failures=$((failures + package_failures))
[ $failures -eq 0 ] || exit 1
echo "$(basename "$deb"): Depends: $depends"
