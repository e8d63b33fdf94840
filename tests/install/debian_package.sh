#!/usr/bin/env bash
# Checks the Debian packages that build_packages.sh made with dpkg-buildpackage:
# the program's fields, contents and hardening, its -dbgsym package, the
# source package, and lintian's verdict on all of them.
. "$(dirname "$0")/common.sh"
find_program_package

# The version: debian/changelog's, with the Debian release built on.
os_id="$(. /etc/os-release && echo "$ID")"
os_version_id="$(. /etc/os-release && echo "${VERSION_ID:-}")"
changelog_version="$(dpkg-parsechangelog -l "$SRC/debian/changelog" -S Version)"
[ "${changelog_version%%-*}" = "$VERSION" ] || fail "debian/changelog is at $changelog_version, the build at $VERSION"
want="$changelog_version"
[ "$os_id" != debian ] || [ -z "$os_version_id" ] || want="$changelog_version~deb${os_version_id}u1"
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
sections="$(readelf -SW "$program")"
dynamic="$(readelf -dW "$program")"
segments="$(readelf -lW "$program")"
symbols="$(readelf -sW --dyn-syms "$program")"
notes="$(readelf -nW "$program")"
! grep -qE '\.(symtab|debug_info)' <<<"$sections" || fail "the packaged program is not stripped"
grep -q 'BIND_NOW' <<<"$dynamic" || fail "the program is not linked with -z now"
grep -q 'GNU_RELRO' <<<"$segments" || fail "the program has no RELRO segment"
grep -q 'DYN (' <<<"$(readelf -hW "$program")" || fail "the program is not position independent"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "the program has no stack protector"
grep -qE '__[a-z_]+_chk@' <<<"$symbols" || fail "the program calls no checked (fortified) functions"
# Control-flow protection is among Debian's hardening flags from dpkg 1.22
# (Debian 13) on: the code's branch targets carry endbr64. (The IBT property
# note is not asked for: the linker drops it when any linked object lacks it.)
if [[ "$ARCH" = amd64 && "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)" == *-fcf-protection* ]]; then
  objdump -d --no-show-raw-insn "$program" >"$WORK/code.txt"
  grep -q endbr64 "$WORK/code.txt" || fail "the program's code has no endbr64 (-fcf-protection)"
fi
dbgsym=("$PACKAGES"/quorvane-dbgsym_*_"$ARCH".*deb)
[ ${#dbgsym[@]} -eq 1 ] || fail "no quorvane-dbgsym package"
build_id="$(sed -n 's/.*Build ID: *//p' <<<"$notes")"
grep -qF "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" <<<"$(dpkg-deb -c "${dbgsym[0]}")" \
  || fail "quorvane-dbgsym holds no debugging symbols for build id $build_id"

# The source package: its .dsc and tarballs unpack again.
dsc=("$PACKAGES"/quorvane_*.dsc)
[ ${#dsc[@]} -eq 1 ] || fail "no source package (.dsc)"
(cd "$WORK" && dpkg-source --no-check -x "${dsc[0]}" unpacked >/dev/null) || fail "dpkg-source cannot unpack ${dsc[0]}"
[ -x "$WORK/unpacked/debian/rules" ] || fail "the source package has no debian/rules"

# Lintian-clean: errors and warnings fail the check, the rest is shown for
# the record. The overrides must still match what they were written for.
changes=("$PACKAGES"/quorvane_*.changes)
lintian --fail-on error,warning --display-info --tag-display-limit 0 "${changes[0]}" 2>&1 | tee "$WORK/lintian.txt" \
  || fail "lintian reported errors or warnings"
! grep -qE '^[EW]:' "$WORK/lintian.txt" || fail "lintian reported errors or warnings"
! grep -qE 'spelling-error-in-binary|unused-override|mismatched-override' "$WORK/lintian.txt" \
  || fail "the lintian overrides do not fit the package"
echo "lintian: no errors, no warnings"
