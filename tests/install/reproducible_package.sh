#!/usr/bin/env bash
# The binary packages built from copies of the sources in two other folders
# (build_packages.sh, or here when `make package-check` calls it without
# them) must be the same byte for byte.
. "$(dirname "$0")/common.sh"
PACKAGES="$BUILD/packages"
if [ ! -d "$PACKAGES/second" ]; then
  bash "$SRC/tests/install/build_packages.sh" "$BUILD" >/dev/null
fi
shopt -s nullglob
first=("$PACKAGES"/first/*.deb "$PACKAGES"/first/*.ddeb)
[ ${#first[@]} -ge 2 ] || fail "no program and -dbgsym packages in $PACKAGES/first"
for deb in "${first[@]}"; do
  other="$PACKAGES/second/$(basename "$deb")"
  [ -f "$other" ] || fail "the second build made no $(basename "$deb")"
  if ! cmp "$deb" "$other"; then
    mkdir -p "$WORK/x1" "$WORK/x2"
    dpkg-deb -R "$deb" "$WORK/x1"
    dpkg-deb -R "$other" "$WORK/x2"
    diff -r "$WORK/x1" "$WORK/x2" >&2 || true
    fail "$(basename "$deb") built in another folder is not the same"
  fi
  echo "$(basename "$deb"): the same, byte for byte ($(sha256sum <"$deb" | cut -c1-16))"
done
