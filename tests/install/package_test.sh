#!/bin/sh
# Builds the Debian package and its -dbgsym package with CPack into a temporary
# directory, twice, which must give the same bytes; checks them with lintian,
# unpacks them and runs the programs, the static ones in a root of their own.
# $1: the build tree, $2: the programs linked as static PIE, in one word,
# $3: ON where the build is fortified (not so under the sanitizers).
set -u
build=$1
static_programs=$2
fortified=${3:-ON}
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
ddeb=$(ls "$out"/huskal-dbgsym_*.ddeb 2>/dev/null | head -n 1)
if [ -z "$deb" ] || [ -z "$ddeb" ]; then
  cat "$out/cpack.log"
  echo "FAIL: cpack made no huskal_*.deb or no huskal-dbgsym_*.ddeb"
  exit 1
fi

failures=0
# A second run, with nothing changed, makes the same bytes.
if cpack --config "$build/CPackConfig.cmake" -B "$out/again" > "$out/cpack.log" 2>&1; then
  for package in "$deb" "$ddeb"; do
    cmp -s "$package" "$out/again/$(basename "$package")" ||
      fail "a second cpack run makes another $(basename "$package")"
  done
else
  cat "$out/cpack.log"
  fail "cpack fails a second time"
fi

# Informational tags are advice, but for Debian's hardening and stripping;
# an error or a warning fails.
if ! lintian -I --fail-on error,warning "$deb" "$ddeb" > "$out/lintian.log" 2>&1; then
  cat "$out/lintian.log"
  fail "lintian reports errors or warnings"
fi
# The sanitizers check the C library's calls in their own way, unfortified.
unhardened="hardening-no-bindnow|hardening-no-fortify-functions"
[ "$fortified" = ON ] || unhardened="hardening-no-bindnow"
if grep -E "$unhardened|binary-has-unneeded-section|unstripped-binary" "$out/lintian.log"; then
  fail "lintian finds a program built without Debian's hardening or not stripped as Debian strips"
fi

[ "$(dpkg-deb -f "$deb" Package)" = huskal ] || fail "the package is not named huskal"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "the package's section is not sound"
[ "$(dpkg-deb -f "$deb" Priority)" = optional ] || fail "the package's priority is not optional"
depends=$(dpkg-deb -f "$deb" Depends)
if [ -x "$build/bin/vplay" ]; then
  for library in libsdl2 libsndfile1 libsoxr; do
    echo "$depends" | grep -q "$library[^,]*(>= " || fail "Depends lacks a versioned $library: $depends"
  done
fi
# Every dependency must name a package in a version this machine has, since the programs run here.
echo "$depends" | tr ',' '\n' | sed 's/^ *//' > "$out/depends"
while read -r name relation version; do
  installed=$(dpkg-query -W -f '${Version}' "$name" 2>/dev/null) ||
    { fail "Depends names $name, which is not an installed package"; continue; }
  [ -z "$relation" ] && continue
  dpkg --compare-versions "$installed" "$(echo "$relation" | tr -d '(')" "$(echo "$version" | tr -d ')')" ||
    fail "Depends wants $name $relation $version; this machine has $installed"
done < "$out/depends"
package_failures=$failures

root=$out/root
mkdir "$root"
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/huskal
head -n 1 "$doc/copyright" 2>/dev/null | grep -q "^Format: .*copyright-format/1.0/" ||
  fail "usr/share/doc/huskal/copyright is missing or not in the machine-readable format"
grep -q "Permission is hereby granted" "$doc/copyright" 2>/dev/null ||
  fail "the copyright file does not carry the licence text"
zcat "$doc/changelog.gz" 2>/dev/null | head -n 1 | grep -q "^huskal ($(dpkg-deb -f "$deb" Version))" ||
  fail "usr/share/doc/huskal/changelog.gz does not start with this version"

check_installed "$build/bin" "$root/usr/bin" "$root/usr/share/man/man1" "$static_programs"
failures=$((failures + package_failures))

# Each program carries no compiler notes and a link to its debug file, which
# huskal-dbgsym holds under its build ID, debug information in it.
mkdir "$out/debug"
dpkg-deb -x "$ddeb" "$out/debug"
[ "$(dpkg-deb -f "$ddeb" Depends)" = "huskal (= $(dpkg-deb -f "$deb" Version))" ] ||
  fail "huskal-dbgsym does not depend on this version of huskal: $(dpkg-deb -f "$ddeb" Depends)"
for program in huskal huskal-command vplay; do
  [ -f "$root/usr/bin/$program" ] || continue
  sections=$(readelf -S -W "$root/usr/bin/$program" 2> /dev/null)
  echo "$sections" | grep -Eq " \.(comment|note|symtab|debug_info) " &&
    fail "$program keeps sections Debian strips: $(echo "$sections" | grep -Eo ' \.(comment|note|symtab|debug_info) ' | tr -d '\n')"
  echo "$sections" | grep -q " \.gnu_debuglink " || fail "$program has no link to its debug file"
  id=$(readelf -n "$root/usr/bin/$program" 2> /dev/null | sed -n 's/^ *Build ID: //p')
  debug=$out/debug/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
  if [ -z "$id" ] || [ ! -f "$debug" ]; then
    fail "huskal-dbgsym holds no debug file for $program (build ID ${id:-none})"
  elif ! readelf -S -W "$debug" 2> /dev/null | grep -q " \.debug_info "; then
    fail "the debug file of $program holds no debug information"
  fi
done

# Each file dates from the last commit, where the source is a git checkout
# and SOURCE_DATE_EPOCH names no other date.
if committed=$(git -C "$here/../.." log -1 --format=%ct 2> /dev/null) && [ -n "$committed" ]; then
  dates=$(find "$root" "$out/debug" -mindepth 1 ! -type l -printf '%Ts\n' | sort -u)
  [ "$dates" = "${SOURCE_DATE_EPOCH:-$committed}" ] ||
    fail "the packages' files do not all date from the last commit ($committed): $(echo $dates)"
fi

# A root that holds nothing but the package's files is a machine without any
# library: the static programs must run there as they are.
if [ -n "$static_programs" ] && [ -x "$root/usr/bin/huskal" ] && [ -x "$root/usr/bin/huskal-command" ]; then
  chroot=$(command -v chroot)
  if [ "$(id -u)" -ne 0 ] || [ -z "$chroot" ]; then
    echo "not root: the run in a root of the package's files alone is left out"
  else
    mkdir "$root/sounds"
    listing=$(env -i "$chroot" "$root" /usr/bin/huskal-command /C "DIR" 2>&1) ||
      fail "huskal-command does not run in a root without libraries: $listing"
    echo "$listing" | grep -q "^USR  *<DIR>" || fail "huskal-command /C DIR in the bare root: $listing"
    ran=$(env -i COMSPEC=/usr/bin/huskal-command "$chroot" "$root" /usr/bin/huskal 2>&1 < /dev/null)
    [ $? -eq 0 ] || fail "huskal does not run in a root without libraries: $ran"
    echo "$ran" | grep -q "Can't find any VOCs!!" || fail "huskal in the bare root: $ran"
  fi
fi
[ $failures -eq 0 ] || exit 1
echo "$(basename "$deb"): Depends: $depends"
