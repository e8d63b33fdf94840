#!/usr/bin/env bash
# Builds the Debian packages twice with scripts/make-package, from copies of
# the sources in two folders of different depths, into BUILD/packages/first
# and BUILD/packages/second: the packaging checks read them from there.
# QUORVANE_PACKAGE_BUILDS=1 builds the first alone, for the checks of one
# package where the comparison of two is not run.
. "$(dirname "$0")/common.sh"
OUT="$BUILD/packages"
rm -rf "$OUT"
mkdir -p "$WORK/a" "$WORK/elsewhere/much/deeper"
TMPDIR="$WORK/a" bash "$SRC/scripts/make-package" "$OUT/first" >/dev/null
if [ "${QUORVANE_PACKAGE_BUILDS:-2}" != 1 ]; then
  TMPDIR="$WORK/elsewhere/much/deeper" bash "$SRC/scripts/make-package" "$OUT/second" >/dev/null
fi
ls "$OUT/first"
