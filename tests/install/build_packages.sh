#!/usr/bin/env bash
# Builds the Debian packages twice with scripts/make-package, from copies of
# the sources in two folders of different depths, into BUILD/packages/first
# and BUILD/packages/second: the packaging checks read them from there.
. "$(dirname "$0")/common.sh"
OUT="$BUILD/packages"
rm -rf "$OUT"
mkdir -p "$WORK/a" "$WORK/elsewhere/much/deeper"
TMPDIR="$WORK/a" bash "$SRC/scripts/make-package" "$OUT/first" >/dev/null
TMPDIR="$WORK/elsewhere/much/deeper" bash "$SRC/scripts/make-package" "$OUT/second" >/dev/null
ls "$OUT/first"
