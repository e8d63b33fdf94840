#!/usr/bin/env bash
# Builds the Debian package and checks its fields, its contents and lintian's verdict.
. "$(dirname "$0")/common.sh"

deb="$(bash "$SRC/scripts/make-deb" "$BUILD" "$WORK/dist")"
[ -f "$deb" ] || fail "scripts/make-deb wrote no package"

[ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "package version is not $VERSION"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# Linked libraries (found by dpkg-shlibdeps) and the Python modules loaded at run time.
for dep in 'libc6 (>= ' 'libtk8.6 (>= ' 'libtcl8.6 (>= ' 'libpython3.' 'libicu' 'python3-tk'; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep"
done

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/quorvane ./usr/share/applications/$APP_ID.desktop \
         ./usr/share/metainfo/$APP_ID.metainfo.xml ./usr/share/man/man1/quorvane.1.gz \
         ./usr/share/icons/hicolor/scalable/apps/$APP_ID.svg ./usr/share/icons/hicolor/48x48/apps/$APP_ID.png \
         ./usr/share/doc/quorvane/copyright ./usr/share/doc/quorvane/changelog.gz; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
! grep -v '^\./usr' <<<"$contents" | grep -qv '^\./$' || fail "the package installs outside /usr"

# Errors fail the check; warnings are shown for the record. The overrides
# must still match what they were written for, and cover every false
# spelling report.
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" | tee "$WORK/lintian.txt" \
  || fail "lintian reported errors"
! grep -q '^E:' "$WORK/lintian.txt" || fail "lintian reported errors"
# The overrides are written for the program as released: a sanitizer build
# carries other strings, so there they need not fit.
if [[ "$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$BUILD/CMakeCache.txt")" != *-fsanitize* ]]; then
  ! grep -qE 'spelling-error-in-binary|unused-override|mismatched-override' "$WORK/lintian.txt" \
    || fail "the lintian overrides do not fit the package"
fi
grep -qx "./usr/share/lintian/overrides/quorvane" <<<"$contents" || fail "the package lacks its lintian overrides"
echo "lintian: $(grep -c '^W:' "$WORK/lintian.txt" || true) warning(s), no errors"
