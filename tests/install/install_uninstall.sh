#!/usr/bin/env bash
# `make install` and `make uninstall` (scripts/install-program) with the same
# DESTDIR and PREFIX: the desktop entry runs the program by name under /usr
# and /usr/local and by its full path elsewhere; the removal leaves nothing
# that the installation made, and everything that was there before.
. "$(dirname "$0")/common.sh"
INSTALL=("bash" "$SRC/scripts/install-program")
DESKTOP_REL=share/applications/$APP_ID.desktop

# The files and folders below a folder, one per line, for comparing.
tree() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

# 1. Staged under /usr into a folder that does not exist yet: uninstall
#    removes it again, folder and all.
stage="$WORK/stage"
"${INSTALL[@]}" install "$BUILD" "$stage" /usr >/dev/null
[ -x "$stage/usr/bin/quorvane" ] || fail "no program installed under $stage"
! readelf -S "$stage/usr/bin/quorvane" | grep -qE '\.(symtab|debug_info)' || fail "the installed program is not stripped"
grep -qx 'Exec=quorvane' "$stage/usr/$DESKTOP_REL" || fail "Exec under /usr is not the program's name"
! grep -q '^TryExec=' "$stage/usr/$DESKTOP_REL" || fail "TryExec under /usr"
"${INSTALL[@]}" uninstall "$BUILD" "$stage" /usr >/dev/null
[ ! -e "$stage" ] || fail "uninstall left: $(tree "$stage" | head -20)"

# 2. Into a tree that already holds folders, one of them empty, and someone
#    else's file: those stay as they were, the rest goes.
stage="$WORK/shared"
mkdir -p "$stage/usr/local/share/applications" "$stage/usr/local/share/man/man1" "$stage/usr/local/bin"
echo "[Desktop Entry]" >"$stage/usr/local/share/applications/other.desktop"
before="$(tree "$stage")"
"${INSTALL[@]}" install "$BUILD" "$stage" /usr/local >/dev/null
grep -qx 'Exec=quorvane' "$stage/usr/local/$DESKTOP_REL" || fail "Exec under /usr/local is not the program's name"
"${INSTALL[@]}" uninstall "$BUILD" "$stage" /usr/local >/dev/null
[ "$(tree "$stage")" = "$before" ] || fail "uninstall did not restore the tree: $(diff <(echo "$before") <(tree "$stage"))"

# 3. For one user, under a home folder whose path needs quoting, installed
#    twice: Exec and TryExec name the program by its full path; the desktop
#    entry passes the validator; its Exec line, unquoted as the desktop does,
#    is that path; uninstall removes everything.
home="$WORK/a home \$with \"quotes\""
prefix="$home/.local"
"${INSTALL[@]}" install "$BUILD" "" "$prefix" >/dev/null
"${INSTALL[@]}" install "$BUILD" "" "$prefix/" >/dev/null
entry="$prefix/$DESKTOP_REL"
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
grep -qxF "TryExec=$prefix/bin/quorvane" "$entry" || fail "TryExec is not $prefix/bin/quorvane: $(grep TryExec "$entry")"
python3 - "$entry" "$prefix/bin/quorvane" <<'PY' || fail "the Exec line does not run $prefix/bin/quorvane"
import re, sys
entry, program = sys.argv[1], sys.argv[2]
line = next(l for l in open(entry, encoding="utf-8").read().splitlines() if l.startswith("Exec="))
value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), line[5:])
# Desktop Entry quoting: one argument in double quotes, \" \` \$ \\ inside.
m = re.fullmatch(r'"((?:[^"`$\\]|\\["`$\\])*)"', value)
arg = re.sub(r'\\(.)', r'\1', m.group(1)) if m else value
assert arg.replace("%%", "%") == program, (value, program)
PY
[ -x "$prefix/bin/quorvane" ] || fail "no program at $prefix/bin/quorvane"
"${INSTALL[@]}" uninstall "$BUILD" "" "$prefix" >/dev/null
[ ! -e "$home" ] || fail "uninstall left: $(tree "$home" | head -20)"

# 4. A relative PREFIX is refused before anything is written.
! "${INSTALL[@]}" install "$BUILD" "$WORK/rel" relative/prefix 2>/dev/null || fail "a relative PREFIX was accepted"
[ ! -e "$WORK/rel" ] || fail "a refused install wrote files"
echo "install and uninstall: all cases passed"
