#!/bin/sh
# usage: man_lint.sh PAGE.1...: each man page renders with no warning from
# man (groff -ww: unknown macros, bad escapes, lines that cannot be broken).
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
done
exit $status
