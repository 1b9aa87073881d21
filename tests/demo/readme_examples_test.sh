#!/bin/sh
# Runs every command block of the README that follows a line
# "<!-- example: exits N -->", each with sh -e in a fresh copy of the demo
# sounds and the built programs on PATH, and checks that it exits with N:
# once as on a machine with a sound device (SDL's disk driver) and once as
# on one without (a driver that does not exist). A marker that ends in
# ", with a sound device" or ", without a sound device" runs only that one.
# $1: README.md, $2: the build tree.
set -u
readme=$1
build=$(cd "$2" && pwd)
for program in huskal huskal-command vplay; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "$program is not built yet"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each block goes to block-K.sh, its expected status to block-K.exit, the
# machines it runs on to block-K.machines, where it starts in the README to
# block-K.line.
awk -v dir="$work" '
  mode == "fence" {
    if ($0 != "```sh") { print "line " NR ": an example marker not followed by a ```sh block"; bad = 1 }
    mode = "body"; next
  }
  mode == "body" {
    if ($0 == "```") { mode = ""; close(file); next }
    print > file; next
  }
  /^<!-- example: exits [0-9]+(, with(out)? a sound device)? -->$/ {
    count++
    file = dir "/block-" count ".sh"
    split($0, words, " ")
    sub(",", "", words[4])
    print words[4] > (dir "/block-" count ".exit")
    machines = "device no-device"
    if (words[5] == "with") machines = "device"
    if (words[5] == "without") machines = "no-device"
    print machines > (dir "/block-" count ".machines")
    print NR + 2 > (dir "/block-" count ".line")
    printf "" > file
    mode = "fence"
  }
  /^<!-- *example/ && !/^<!-- example: exits [0-9]+(, with(out)? a sound device)? -->$/ {
    print "line " NR ": a malformed example marker: " $0; bad = 1
  }
  END { if (mode != "") { print "the last example block is not closed"; bad = 1 } exit bad }
' "$readme" || exit 1

failures=0
count=0
for block in "$work"/block-*.sh; do
  [ -f "$block" ] || continue
  count=$((count + 1))
  base=${block%.sh}
  expected=$(cat "$base.exit")
  for machine in $(cat "$base.machines"); do
    case $machine in
      device) driver=disk on="with" ;;
      *) driver=no-such-driver on="without" ;;
    esac
    sounds=$work/sounds
    rm -rf "$sounds" "$work/disk.raw"
    mkdir "$sounds"
    cp "$build"/demo/*.voc "$sounds"/
    (cd "$sounds" && env -i PATH="$build/bin:/usr/bin:/bin" HOME="$work" TERM=dumb LC_ALL=C.UTF-8 \
      SDL_AUDIODRIVER=$driver SDL_DISKAUDIOFILE="$work/disk.raw" SDL_DISKAUDIODELAY=0 \
      sh -e "$block" < /dev/null > "$work/output" 2>&1)
    status=$?
    if [ "$status" -ne "$expected" ]; then
      echo "FAIL: the example at README line $(cat "$base.line") exits with $status, not $expected, on a machine $on a sound device:"
      sed 's/^/    /' "$block"
      echo "  its output:"
      sed 's/^/    /' "$work/output"
      failures=$((failures + 1))
    fi
  done
done
if [ $count -eq 0 ]; then
  echo "FAIL: the README marks no example"
  exit 1
fi
[ $failures -eq 0 ] || exit 1
echo "$count README examples run as the README says"
