#!/bin/sh
# tools/ensure-packages for a user who is neither root nor has sudo: it must
# fail and name the whole command to run as root, apt-get update included,
# with every missing package and none that is installed.
# $1: tools/ensure-packages.
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A PATH with the tools the script uses and no sudo.
mkdir "$work/bin"
for tool in sh dpkg-query grep id; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
cp "$script" "$work/ensure-packages"
chmod 755 "$work/ensure-packages"
as_user=
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv > /dev/null || { echo "root without setpriv: no unprivileged user to run as"; exit 77; }
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi

$as_user env -i PATH="$work/bin" sh "$work/ensure-packages" dpkg huskal-no-such-package-a \
  huskal-no-such-package-b > "$work/out" 2>&1
status=$?
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[ $status -ne 0 ] || fail "it exits 0 with packages missing"
command="apt-get update && apt-get install -y --no-install-recommends huskal-no-such-package-a huskal-no-such-package-b"
grep -qF "$command" "$work/out" || fail "it does not name the whole command"
grep -q "[ :]dpkg\( \|$\)" "$work/out" && fail "it names dpkg, which is installed"
[ $failures -eq 0 ] || { sed 's/^/    /' "$work/out"; exit 1; }
echo "without root or sudo: $(tail -n 1 "$work/out")"
