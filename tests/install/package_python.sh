#!/usr/bin/env bash
# The program package names the Python it embeds: its Depends hold
# python3.X-tk for the X of the libpython it links, which this system's
# python3-tk provides with that Python's _tkinter module. Against this
# system's dpkg database with python3-tk replaced by a later release's (one
# that carries another Python), the Depends are not met, on that name alone:
# apt cannot keep the package through such an upgrade.
. "$(dirname "$0")/common.sh"
find_program_package
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"

dpkg-deb -x "$deb" "$WORK/root"
linked="$(readelf -dW "$WORK/root/usr/bin/quorvane" | sed -n 's/.*Shared library: \[libpython\([0-9]*\.[0-9]*\)\.so.*/\1/p')"
[ -n "$linked" ] || fail "the program links no libpython"
embedded="$(pkg-config --modversion python3-embed | cut -d. -f1,2)"
[ "$linked" = "$embedded" ] || fail "the program links libpython$linked, python3-embed is $embedded"
tk="python$linked-tk"
mapfile -t named < <(grep -oE 'python3\.[0-9]+-tk' <<<"$depends" | sort -u)
[ "${named[*]}" = "$tk" ] || fail "Depends name ${named[*]:-no python3.X-tk}, not $tk alone"

# Here the name is met and brings that Python's _tkinter: python3-tk provides
# it (Debian 12), or it is a package of its own that python3-tk depends on
# (Debian 13).
module="$(dpkg -S "/usr/lib/python$linked/lib-dynload/_tkinter.*" 2>/dev/null | cut -d: -f1 | head -n 1)"
[ -n "$module" ] || fail "no installed package holds the _tkinter module of Python $linked"
if [ "$module" != "$tk" ]; then
  [[ ", $(dpkg-query -W -f='${Provides}' "$module"), " == *", $tk, "* ]] \
    || fail "$module holds Python $linked's _tkinter but does not provide $tk"
fi
dpkg-checkbuilddeps -d "$depends" /dev/null || fail "the package's Depends are not met on the system it was built on"

# A later release's python3-tk, which carries Python 3.(minor + 2) alone:
# this Python's own tkinter package is gone from it.
minor="${linked#3.}"
later="3.$((minor + 2))"
mkdir -p "$WORK/admin/updates"
touch "$WORK/admin/available"
awk -v later="$later" -v linked="$linked" '
  BEGIN { RS = ""; ORS = "\n\n" }
  $0 ~ "^Package: python" linked "-tk\n" { next }
  /^Package: python3-tk\n/ {
    sub(/\nVersion: [^\n]*/, "\nVersion: " later ".0-1")
    sub(/\nProvides: [^\n]*/, "")
    sub(/\nDepends: [^\n]*/, "")
    $0 = $0 "\nProvides: python" later "-tk"
  }
  { print }' /var/lib/dpkg/status >"$WORK/admin/status"
grep -q "^Provides: python$later-tk$" "$WORK/admin/status" || fail "could not make the later release's python3-tk"
if dpkg-checkbuilddeps --admindir="$WORK/admin" -d "$depends" /dev/null 2>"$WORK/unmet.txt"; then
  fail "the Depends are met with a python3-tk that carries Python $later alone"
fi
cat "$WORK/unmet.txt"
# dpkg 1.22 (Debian 13) writes "unmet" in lower case, dpkg 1.21 "Unmet".
grep -qiE "unmet build dependencies: $tk\$" "$WORK/unmet.txt" || fail "something other than $tk alone is unmet"
echo "$tk: met here, unmet with Python $later's python3-tk"
