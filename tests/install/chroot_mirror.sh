#!/usr/bin/env bash
# scripts/chroot-check finds the Debian archive that apt uses from deb822
# files, sources.list or sources.list.d/*.list alike, and from none of them
# falls back to deb.debian.org, never stopping on a missing kind of file.
. "$(dirname "$0")/common.sh"
DEFAULT=http://deb.debian.org/debian

# apt_dir NAME: a fresh folder laid out as /etc/apt.
apt_dir() { mkdir -p "$WORK/$1/sources.list.d"; echo "$WORK/$1"; }
expect() {
  local dir="$1" want="$2" got
  got="$(bash "$SRC/scripts/chroot-check" --mirror "$dir")" || fail "chroot-check --mirror stopped on $(basename "$dir")"
  [ "$got" = "$want" ] || fail "$(basename "$dir"): found '$got', not '$want'"
  echo "$(basename "$dir"): $got"
}

d="$(apt_dir deb822)"
cat >"$d/sources.list.d/debian.sources" <<'SRC'
Types: deb-src
URIs: http://source.example/debian
Suites: trixie
Components: main

Types: deb
URIs: http://off.example/debian
Suites: trixie
Enabled: no

Types: deb
# a comment between fields
URIs: http://security.example/debian-security http://mirror.example:3142/debian/
Suites: trixie trixie-updates
Components: main

Types: deb
URIs: http://later.example/debian
Suites: trixie
SRC
expect "$d" http://mirror.example:3142/debian

d="$(apt_dir sources-list-only)"
cat >"$d/sources.list" <<'SRC'
# deb http://commented.example/debian bookworm main
deb-src http://source.example/debian bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://list.example/debian/ bookworm main
deb http://deb.debian.org/debian-security bookworm-security main
SRC
expect "$d" http://list.example/debian

d="$(apt_dir list-file-only)"
echo "deb http://other.example/debian bookworm main" >"$d/sources.list.d/other.list"
expect "$d" http://other.example/debian

# deb822 first; a .sources file without an archive leaves sources.list to say.
d="$(apt_dir both)"
printf 'Types: deb\nURIs: http://first.example/debian\nSuites: trixie\n' >"$d/sources.list.d/a.sources"
echo "deb http://second.example/debian trixie main" >"$d/sources.list"
expect "$d" http://first.example/debian
d="$(apt_dir security-only-deb822)"
printf 'Types: deb\nURIs: http://deb.debian.org/debian-security\nSuites: trixie-security\n' >"$d/sources.list.d/s.sources"
echo "deb http://second.example/debian trixie main" >"$d/sources.list"
expect "$d" http://second.example/debian

expect "$(apt_dir nothing)" "$DEFAULT"
expect "$WORK/no-such-folder" "$DEFAULT"
