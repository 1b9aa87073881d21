# Checks shared by the install and package tests: sourced, with $prefix the installed tree.
# Programs that are not built yet are left out; check_installed sets $checked to how many ran.

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# $1: the build tree's bin directory, $2: the installed bin directory, $3: the
# installed manual pages, $4: the programs linked as static PIE, in one word.
check_installed() {
  built_bin=$1
  bin=$2
  man1=$3
  static_programs=$4
  failures=0
  checked=0
  work=$(mktemp -d)

  for page in huskal.1 huskal-command.1 vplay.1; do
    if [ ! -f "$man1/$page.gz" ]; then
      fail "manual page $page.gz is not installed in $man1"
    elif [ -n "$(MANWIDTH=80 man --warnings -l "$man1/$page.gz" 2>&1 >/dev/null)" ]; then
      fail "installed manual page $page.gz renders with warnings"
    fi
  done
  [ -e "$bin/huskal-mkdemo" ] && fail "huskal-mkdemo is installed; it is a build tool"
  completion=$man1/../../bash-completion/completions/vplay
  if [ -x "$bin/vplay" ]; then
    if [ ! -f "$completion" ]; then
      fail "vplay's bash completion is not installed in share/bash-completion/completions"
    elif ! bash -c '. "$1" && complete -p vplay' sh "$completion" > /dev/null 2>&1; then
      fail "the installed bash completion does not complete vplay"
    fi
  fi

  for program in huskal huskal-command vplay; do
    if [ -x "$built_bin/$program" ] && [ ! -x "$bin/$program" ]; then
      fail "$program is built but not installed into bin/"
    fi
  done

  for program in $static_programs; do
    [ -x "$bin/$program" ] || continue
    # ldd says "statically linked" of a static PIE, "not a dynamic executable" of plain -static.
    linked=$(ldd "$bin/$program" 2>&1)
    echo "$linked" | grep -q "statically linked" || fail "$program is not static PIE: $linked"
  done

  for program in vplay huskal-command; do
    [ -x "$bin/$program" ] || continue
    version=$("$bin/$program" --version 2>&1) || fail "$program --version exits with $?"
    echo "$version" | head -n 1 | grep -q "^$program (huskal) [0-9]" || fail "$program --version: $version"
    echo "$version" | grep -q "MIT" || fail "$program --version names no licence: $version"
  done

  if [ -x "$bin/vplay" ]; then
    checked=$((checked + 1))
    "$bin/vplay" --help > "$work/help" 2>&1 || fail "vplay --help exits with $?"
    grep -q -- "-o" "$work/help" || fail "vplay --help does not show -o"
  fi

  if [ -x "$bin/huskal-command" ]; then
    checked=$((checked + 1))
    for switch in --help /?; do
      "$bin/huskal-command" "$switch" > "$work/help" 2>&1 || fail "huskal-command $switch exits with $?"
      grep -q "/C" "$work/help" || fail "huskal-command $switch does not show /C"
    done
    mkdir "$work/list"
    : > "$work/list/boom.voc"
    listing=$(cd "$work/list" && env -i PATH=/usr/bin:/bin "$bin/huskal-command" /C "DIR")
    [ $? -eq 0 ] || fail "huskal-command /C DIR exits with an error"
    echo "$listing" | grep -q "^BOOM     VOC" || fail "huskal-command /C DIR does not list BOOM VOC: $listing"
  fi

  if [ -x "$bin/huskal" ]; then
    checked=$((checked + 1))
    # A stand-in player on PATH records what it is asked to play.
    mkdir "$work/fake" "$work/sounds"
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' "$work/played" > "$work/fake/vplay"
    chmod +x "$work/fake/vplay"
    : > "$work/sounds/chime.voc"
    # huskal reads no command line: --help runs it like any other argument would.
    for argument in "" --help; do
      rm -f "$work/played"
      (cd "$work/sounds" && env -i PATH="$work/fake:/usr/bin:/bin" "$bin/huskal" $argument < /dev/null > "$work/out" 2>&1)
      code=$?
      [ $code -eq 0 ] || fail "huskal $argument exits with $code: $(cat "$work/out")"
      if [ -f "$work/played" ]; then
        grep -q "^CHIME" "$work/played" || fail "huskal $argument asked the player for $(cat "$work/played"), not CHIME"
      else
        fail "huskal $argument did not start the player: $(cat "$work/out")"
      fi
      [ -e "$work/sounds/HOLD" ] && fail "huskal $argument left HOLD behind"
    done
  fi

  rm -rf "$work"
}
