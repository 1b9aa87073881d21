#!/bin/sh
# Renders each manual page given with groff and with man, and fails on any warning.
set -u
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff warns about $page:"; echo "$warnings"; status=1
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "man warns about $page:"; echo "$warnings"; status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^$section"; then
      echo "$page has no $section section"; status=1
    fi
  done
done
exit $status
