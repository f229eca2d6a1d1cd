#!/usr/bin/env bash
# lint_deb.sh PACKAGE.deb: Debian's lintian on the package, pedantic and
# with the informational tags shown; fails on any error (E) or warning (W),
# or when lintian itself cannot check the package.
set -euo pipefail
(($# == 1)) || { echo "usage: lint_deb.sh PACKAGE.deb" >&2; exit 2; }
command -v lintian >/dev/null || { echo "lintian is missing (package lintian; ./build.sh test installs it)" >&2; exit 1; }
report=$(lintian -I --pedantic --fail-on none "$1" 2>&1) || { echo "$report"; echo "lintian could not check $1" >&2; exit 1; }
[[ -z $report ]] || echo "$report"
if grep -E '^[EW]: ' <<<"$report" >/dev/null; then
    echo "lintian finds errors or warnings in $1" >&2
    exit 1
fi
echo "lintian: $(grep -c '^[IPX]: ' <<<"$report" || true) informational tags, no error or warning"
