#!/usr/bin/env bash
# Builds the program again from a copy of the sources in another folder, with
# the options of the given build, and packs both: the two Debian packages must
# be the same byte for byte (`make package-check`).
. "$(dirname "$0")/common.sh"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
# A sanitizer build keeps source paths in its reports by design.
if [[ "$(cache_value CMAKE_CXX_FLAGS)" == *-fsanitize* ]]; then
  echo "skipped: a sanitizer build"
  exit 77
fi

# The sources as they are now, committed or not, without builds and packages.
copy="$WORK/elsewhere/deeper/quorvane-copy"
mkdir -p "$copy"
if git -C "$SRC" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$SRC" && git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  tar -C "$SRC" --exclude='./build*' --exclude=./dist -cf - . | tar -xf - -C "$copy"
fi

# The program alone: GoogleTest and Google Benchmark must not be needed.
cmake -S "$copy" -B "$copy/build-other" --no-warn-unused-cli -DQUORVANE_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_BUILD_TYPE="$(cache_value CMAKE_BUILD_TYPE)" \
  -DCMAKE_CXX_FLAGS="$(cache_value CMAKE_CXX_FLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(cache_value CMAKE_EXE_LINKER_FLAGS)" \
  -DQUORVANE_HARDEN="$(cache_value QUORVANE_HARDEN)" >/dev/null
cmake --build "$copy/build-other" --target quorvane quorvane_icons -j "${JOBS:-2}" >/dev/null

first="$(bash "$SRC/scripts/make-deb" "$BUILD" "$WORK/first")"
second="$(bash "$copy/scripts/make-deb" "$copy/build-other" "$WORK/second")"
if ! cmp "$first" "$second"; then
  mkdir -p "$WORK/x1" "$WORK/x2"
  dpkg-deb -R "$first" "$WORK/x1"
  dpkg-deb -R "$second" "$WORK/x2"
  diff -r "$WORK/x1" "$WORK/x2" >&2 || true
  fail "a build in $copy gives another package than the one in $BUILD"
fi
echo "the package built in $copy is the same, byte for byte ($(sha256sum <"$first" | cut -c1-16))"
