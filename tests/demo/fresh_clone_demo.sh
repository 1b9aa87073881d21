#!/bin/sh
# `make demo` from a fresh copy of the tracked files, as a newcomer runs it:
# without an audio device (a driver that does not exist) it must exit 0 with
# build/demo/played.wav holding one of the demo sounds exactly, name that
# sound, show the build's progress but not a line per file, and neither build
# a test program nor look for GoogleTest; a second run with the disk driver
# plays into the disk file and rebuilds nothing, also once the tests are
# configured in the same tree; with build/demo/ unwritable it must fail with
# one line. Costs a fresh build, so CI runs it once, after make test.
set -u
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${JOBS:-8}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2> /dev/null; rm -rf "$work"' EXIT
clone=$work/huskal
mkdir "$clone"
(cd "$source_dir" && git ls-files -z | tar --null -T - -cf -) | tar -C "$clone" -xf - ||
  { echo "FAIL: could not copy the tracked files"; exit 1; }
demo=$clone/build/demo
bin=$clone/build/bin

run_demo() {
  (cd "$clone" && env -u VPLAY_OUTPUT -u MAKEFLAGS -u MFLAGS -u MAKELEVEL SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE="$work/disk.raw" "$@" \
    make demo JOBS="$jobs" < /dev/null > "$work/out" 2>&1)
}

# 1. No audio device.
run_demo env SDL_AUDIODRIVER=no-such-driver
status=$?
[ $status -eq 0 ] || fail "make demo without a device exits with $status: $(cat "$work/out")"
grep -q "no audio device" "$work/out" || fail "make demo does not say there is no audio device"
matched=
if [ -f "$demo/played.wav" ]; then
  for sound in "$demo"/*.voc; do
    "$bin/vplay" -q -o "$work/expected.wav" "$sound" && cmp -s "$work/expected.wav" "$demo/played.wav" &&
      matched=$(basename "$sound")
  done
  [ -n "$matched" ] || fail "build/demo/played.wav is none of the demo sounds as vplay -o writes them"
else
  fail "make demo wrote no build/demo/played.wav"
fi
if [ -n "$matched" ]; then
  grep -qi "${matched%.voc}" "$work/out" || fail "the output does not name $matched: $(cat "$work/out")"
fi
grep -q "Entering directory\|Leaving directory" "$work/out" && fail "make demo prints make's directory lines"
grep -q "^make demo: building, [0-9]*% done$" "$work/out" || fail "make demo shows no progress: $(cat "$work/out")"
grep -Eq "Building CXX|Linking CXX|Built target" "$work/out" && fail "make demo shows a line per file or target"
grep -Eq "^HUSKAL_TESTS:BOOL=OFF$" "$clone/build/CMakeCache.txt" || fail "make demo configures the tests"
grep -q "^GTest_DIR" "$clone/build/CMakeCache.txt" && fail "make demo looks for GoogleTest"
# The build tree holds no program but the suite's three and the demo sound writer.
find "$clone/build" -type f -perm -u+x ! -path "*/CMakeFiles/*" | while read -r file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  case ${file#"$clone/build/"} in
    bin/huskal | bin/huskal-command | bin/vplay | bin/huskal-mkdemo) ;;
    *) echo "$file" ;;
  esac
done > "$work/programs"
[ -s "$work/programs" ] && fail "make demo built programs beyond the demo's: $(cat "$work/programs")"
echo "no device: exit $status, played.wav holds ${matched:-nothing}"

# 2. The disk driver, on the same tree: nothing is built again, and the sound
# goes to the disk file.
before=$(ls -l --time-style=+%s.%N "$bin")
run_demo env SDL_AUDIODRIVER=disk
status=$?
[ $status -eq 0 ] || fail "make demo with the disk driver exits with $status: $(cat "$work/out")"
[ -s "$work/disk.raw" ] || fail "make demo with the disk driver wrote nothing into the disk file"
grep -q "no audio device" "$work/out" && fail "make demo with the disk driver says there is no device"
grep -Eq "(chime|blip|sweep|figure|story)\.voc" "$work/out" ||
  fail "make demo with the disk driver does not name the sound: $(cat "$work/out")"
[ "$(ls -l --time-style=+%s.%N "$bin")" = "$before" ] || fail "a second make demo linked programs again"
grep -q "% done" "$work/out" && fail "a second make demo shows a build's progress: $(cat "$work/out")"
# make test configures the same tree with the tests; the demo's build then
# still has nothing to do.
(cd "$clone" && cmake -S . -B build -DHUSKAL_TESTS=ON > "$work/configure" 2>&1) ||
  fail "the tests do not configure in make demo's tree: $(cat "$work/configure")"
start=$(date +%s.%N)
(cd "$clone" && cmake --build build -j "$jobs" --target demo > "$work/build" 2>&1)
end=$(date +%s.%N)
grep -E "Building|Linking|Writing the demo" "$work/build" && fail "a second build of the demo builds again"
echo "disk driver: exit $status; the build with nothing to do took $(awk "BEGIN { printf \"%.2f\", $end - $start }") s"

# 3. An unwritable build/demo/. Root writes anywhere, so it drops that power first.
chmod a-w "$demo"
if [ "$(id -u)" -eq 0 ]; then
  run_demo setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search
else
  run_demo
fi
status=$?
chmod u+w "$demo"
[ $status -ne 0 ] || fail "make demo into an unwritable build/demo exits 0"
# make adds a line of its own for any failed recipe.
lines=$(grep -vc '^make: \*\*\*' "$work/out")
[ "$lines" -eq 1 ] || fail "make demo into an unwritable build/demo says $lines lines: $(cat "$work/out")"
echo "unwritable build/demo: exit $status, $(grep -v '^make: \*\*\*' "$work/out")"

[ $failures -eq 0 ] || exit 1
echo "make demo from a fresh copy: every check holds"
