#!/usr/bin/env bash
# Checks the Debian packages that build_packages.sh made with dpkg-buildpackage:
# the program's fields, contents and hardening, its -dbgsym package, the
# source package, and lintian's verdict on all of them.
. "$(dirname "$0")/common.sh"
PACKAGES="$BUILD/packages/first"
ARCH="$(dpkg --print-architecture)"
shopt -s nullglob
debs=("$PACKAGES"/quorvane_*_"$ARCH".deb)
[ ${#debs[@]} -eq 1 ] || fail "no single program package in $PACKAGES (build_packages.sh)"
deb="${debs[0]}"

# The version: debian/changelog's, with the Debian release built on.
. /etc/os-release
changelog_version="$(dpkg-parsechangelog -l "$SRC/debian/changelog" -S Version)"
[ "${changelog_version%%-*}" = "$VERSION" ] || fail "debian/changelog is at $changelog_version, the build at $VERSION"
want="$changelog_version"
[ "$ID" != debian ] || [ -z "${VERSION_ID:-}" ] || want="$changelog_version~deb${VERSION_ID}u1"
[ "$(dpkg-deb -f "$deb" Version)" = "$want" ] || fail "package version is $(dpkg-deb -f "$deb" Version), not $want"
# A package built on a later release upgrades one built on an earlier one.
dpkg --compare-versions "$changelog_version~deb12u1" lt "$changelog_version~deb13u1" || fail "~deb12u1 does not sort before ~deb13u1"
dpkg --compare-versions "$changelog_version~deb13u1" lt "$changelog_version" || fail "~deb13u1 does not sort before $changelog_version"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# Linked libraries (found by dpkg-shlibdeps) and the Python modules loaded at run time.
for dep in 'libc6 (>= ' 'libtk8.6 (>= ' 'libtcl8.6 (>= ' 'libpython3.' 'libicu' 'python3-tk'; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep"
done
# Installed-Size is dpkg's sum of the files, whatever file system they were built on.
[[ "$(dpkg-deb -f "$deb" Installed-Size)" =~ ^[1-9][0-9]*$ ]] || fail "no Installed-Size"

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/quorvane ./usr/share/applications/$APP_ID.desktop \
         ./usr/share/metainfo/$APP_ID.metainfo.xml ./usr/share/man/man1/quorvane.1.gz \
         ./usr/share/icons/hicolor/scalable/apps/$APP_ID.svg ./usr/share/icons/hicolor/48x48/apps/$APP_ID.png \
         ./usr/share/doc/quorvane/copyright ./usr/share/doc/quorvane/changelog.Debian.gz \
         ./usr/share/lintian/overrides/quorvane; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
! grep -v '^\./usr' <<<"$contents" | grep -qv '^\./$' || fail "the package installs outside /usr"

# Debian's hardening flags reached the program, and its debugging symbols
# went to the -dbgsym package, found by the program's build id.
dpkg-deb -x "$deb" "$WORK/root"
program="$WORK/root/usr/bin/quorvane"
! readelf -S "$program" | grep -qE '\.(symtab|debug_info)' || fail "the packaged program is not stripped"
readelf -d "$program" | grep -q 'BIND_NOW' || fail "the program is not linked with -z now"
readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "the program has no RELRO segment"
readelf -hW "$program" | grep -q 'DYN (' || fail "the program is not position independent"
readelf -sW --dyn-syms "$program" | grep -q '__stack_chk_fail' || fail "the program has no stack protector"
readelf -sW --dyn-syms "$program" | grep -qE '__[a-z_]+_chk@' || fail "the program calls no checked (fortified) functions"
readelf -nW "$program" | grep -q 'IBT' || [ "$ARCH" != amd64 ] || fail "the program is not marked for IBT (-fcf-protection)"
dbgsym=("$PACKAGES"/quorvane-dbgsym_*_"$ARCH".*deb)
[ ${#dbgsym[@]} -eq 1 ] || fail "no quorvane-dbgsym package"
build_id="$(readelf -nW "$program" | sed -n 's/^ *Build ID: *//p')"
dpkg-deb -c "${dbgsym[0]}" | grep -qF "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" \
  || fail "quorvane-dbgsym holds no debugging symbols for build id $build_id"

# The source package: its .dsc and tarballs unpack again.
dsc=("$PACKAGES"/quorvane_*.dsc)
[ ${#dsc[@]} -eq 1 ] || fail "no source package (.dsc)"
(cd "$WORK" && dpkg-source --no-check -x "${dsc[0]}" unpacked >/dev/null) || fail "dpkg-source cannot unpack ${dsc[0]}"
[ -x "$WORK/unpacked/debian/rules" ] || fail "the source package has no debian/rules"

# Errors fail the check; warnings are shown for the record. The overrides
# must still match what they were written for.
changes=("$PACKAGES"/quorvane_*.changes)
lintian --fail-on error --display-info --tag-display-limit 0 "${changes[0]}" | tee "$WORK/lintian.txt" \
  || fail "lintian reported errors"
! grep -q '^E:' "$WORK/lintian.txt" || fail "lintian reported errors"
! grep -qE 'spelling-error-in-binary|unused-override|mismatched-override' "$WORK/lintian.txt" \
  || fail "the lintian overrides do not fit the package"
echo "lintian: $(grep -c '^W:' "$WORK/lintian.txt" || true) warning(s), no errors"
