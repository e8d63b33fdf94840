#!/usr/bin/env bash
# Installs into a staging directory as a package would (prefix /usr), checks
# the installed files with their validators, and starts the staged program
# from its desktop entry's Exec line until its main window shows.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/drive_program.sh"

STAGE="$WORK/stage"
DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr --strip >/dev/null
cd "$STAGE"

DESKTOP=usr/share/applications/$APP_ID.desktop
METAINFO=usr/share/metainfo/$APP_ID.metainfo.xml
for f in usr/bin/quorvane "$DESKTOP" "$METAINFO" usr/share/man/man1/quorvane.1 \
         usr/share/icons/hicolor/scalable/apps/$APP_ID.svg; do
  [ -s "$f" ] || fail "$f was not installed"
done
[ -x usr/bin/quorvane ] || fail "usr/bin/quorvane is not executable"

# Each PNG icon is as large as the folder it is in says.
pngs=(usr/share/icons/hicolor/*x*/apps/$APP_ID.png)
[ ${#pngs[@]} -ge 6 ] || fail "only ${#pngs[@]} PNG icon sizes installed"
python3 - "${pngs[@]}" <<'PY' || fail "PNG icon size does not match its folder"
import struct, sys
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    w, h = struct.unpack(">II", head[16:24])
    want = path.split("/")[-3]
    assert f"{w}x{h}" == want, f"{path}: {w}x{h}"
PY

desktop-file-validate "$DESKTOP" || fail "desktop-file-validate refused $DESKTOP"
# Both common AppStream validators, in their strict modes too (offline).
appstreamcli validate --no-net "$METAINFO" || fail "appstreamcli refused $METAINFO"
appstreamcli validate --strict --no-net "$METAINFO" || fail "appstreamcli --strict refused $METAINFO"
appstream-util validate --nonet "$METAINFO" || fail "appstream-util refused $METAINFO"
# appstream-util's strict mode predates AppStream 1.0's <developer> tag, which
# the build writes where appstreamcli 1.0 validates (Debian 13 on): there,
# appstreamcli is the strict check, and appstream-util the plain one.
if grep -q '<developer_name>' "$METAINFO"; then
  appstream-util validate-strict --nonet "$METAINFO" || fail "appstream-util validate-strict refused $METAINFO"
fi
grep -qx "  <launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$METAINFO" \
  || fail "the metainfo's launchable is not $APP_ID.desktop"
grep -qx "Icon=$APP_ID" "$DESKTOP" || fail "the desktop entry's Icon is not $APP_ID"
# The release date and the manual page's date are those of the version's
# changelog entry.
entry_date="$(sed -n '0,/^ -- /s/^ -- .*>  //p' "$SRC/debian/changelog")"
grep -qF "<release version=\"$VERSION\" date=\"$(date -u -d "$entry_date" +%F)\"/>" "$METAINFO" \
  || fail "the metainfo's release is not $VERSION of $(date -u -d "$entry_date" +%F)"
head -1 usr/share/man/man1/quorvane.1 | grep -qF ".TH QUORVANE 1 \"$(LC_ALL=C date -u -d "$entry_date" '+%B %Y')\" \"Quorvane $VERSION\"" \
  || fail "the manual page's date is not the changelog entry's: $(head -1 usr/share/man/man1/quorvane.1)"
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z usr/share/man/man1/quorvane.1 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"

# The installed program must not reach back into the tree it was built in. A
# sanitizer build (make test-asan) carries its source paths for its reports.
if ! grep -qF __asan_init usr/bin/quorvane; then
  for tree in "$SRC" "$BUILD"; do
    ! grep -qF "$tree" usr/bin/quorvane || fail "usr/bin/quorvane names $tree"
  done
fi

# Start the Exec line as a desktop would: from the home folder, the staged
# bin/ on PATH, no file arguments (the entry has no field codes).
exec_line="$(sed -n 's/^Exec=//p' "$DESKTOP")"
[[ "$exec_line" != *%* ]] || fail "Exec line takes arguments: $exec_line"
cd "$WORK"
PATH="$STAGE/usr/bin:$PATH" sh -c "exec $exec_line" 2>"$WORK/stderr" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$WORK"' EXIT
title="Quorvane v$VERSION"
if ! main_window="$(wait_for_main_window "$title" "$pid")"; then
  kill "$pid" 2>/dev/null || true
  cat "$WORK/stderr" >&2
  fail "no main window titled \"$title...\" appeared"
fi

# The desktop ties the window to its launcher by its class, and shows the
# program's icon for it.
wm_class="$(xprop -id "$main_window" WM_CLASS)"
echo "$wm_class"
[ "$wm_class" = 'WM_CLASS(STRING) = "quorvane", "Quorvane"' ] || fail "the main window's class is not quorvane/Quorvane"
startup_class="$(sed -n 's/^StartupWMClass=//p' "$STAGE/$DESKTOP")"
[ "\"$startup_class\"" = "${wm_class##*, }" ] \
  || fail "StartupWMClass=$startup_class is not the main window's class ${wm_class##*, }"
icon_sizes="$(xprop -id "$main_window" _NET_WM_ICON | grep -oE 'Icon \([0-9]+ x [0-9]+\)' | tr '\n' ' ')"
echo "_NET_WM_ICON: $icon_sizes"
[ "$icon_sizes" = "Icon (16 x 16) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128) " ] \
  || fail "the main window's _NET_WM_ICON does not hold the 16 to 128 pixel icons"

# Render View from the installed program: its embedded Python must find the
# system's tkinter.
preview_class="$(open_render_view "$main_window")" && preview=yes || preview=""
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ -z "$preview" ]; then
  cat "$WORK/stderr" >&2
  fail "Render View opened no preview from the staged program"
fi
echo "preview: $preview_class"
[[ "$preview_class" == 'WM_CLASS(STRING) = '* && "$preview_class" != *'"Quorvane"'* ]] \
  || fail "the Render View preview has not a class of its own: $preview_class"
