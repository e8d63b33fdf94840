#!/usr/bin/env bash
# scripts/install-deps with some packages missing, as root, as a user with
# sudo and as a user without it: apt-get installs exactly the missing ones,
# through sudo for the user; without sudo nothing runs and the message names
# the apt-get line to give an administrator. dpkg-query, apt-get, sudo and id
# are stand-ins that record their calls; the rest of PATH is the real tools.
. "$(dirname "$0")/common.sh"
BIN="$WORK/bin"
mkdir -p "$BIN"
for tool in bash cat grep sort env; do ln -s "$(command -v "$tool")" "$BIN/$tool"; done
cat >"$BIN/dpkg-query" <<'SH'
#!/bin/bash
# Everything is installed but the packages named in $MISSING.
for p in $MISSING; do [ "${@: -1}" = "$p" ] && exit 1; done
echo "install ok installed"
SH
cat >"$BIN/apt-get" <<'SH'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
SH
cat >"$BIN/id" <<'SH'
#!/bin/bash
echo "$UID_SHOWN"
SH
cat >"$BIN/sudo.with" <<'SH'
#!/bin/bash
echo "sudo $1" >>"$CALLS"
exec "$@"
SH
chmod +x "$BIN"/*

run() {  # UID HAS_SUDO GROUP...: the status, output and calls in $status, $out, $calls
  local uid="$1" has_sudo="$2"
  shift 2
  rm -f "$BIN/sudo" "$WORK/calls"
  touch "$WORK/calls"
  [ "$has_sudo" = no ] || ln -s sudo.with "$BIN/sudo"
  status=0
  out="$(env -i PATH="$BIN" MISSING="xdotool tcl-dev make" CALLS="$WORK/calls" UID_SHOWN="$uid" \
    "$BIN/bash" "$SRC/scripts/install-deps" "$@" 2>&1)" || status=$?
  calls="$(cat "$WORK/calls")"
}

run 0 no build
[ "$status" -eq 0 ] || fail "as root: status $status: $out"
grep -q "^apt-get install .* make tcl-dev$" <<<"$calls" \
  || fail "as root, apt-get did not install just make and tcl-dev: $calls"

run 1000 yes make
[ "$status" -eq 0 ] || fail "with sudo: status $status: $out"
grep -qx 'sudo apt-get' <<<"$calls" || fail "apt-get did not run through sudo: $calls"
grep -q "^apt-get install .* make$" <<<"$calls" || fail "with sudo: $calls"

for groups in "build" "build package test"; do
  run 1000 no $groups
  [ "$status" -eq 1 ] || fail "without root and sudo ($groups): status $status"
  [ -z "$calls" ] || fail "without root and sudo, something ran: $calls"
  want="apt-get update && apt-get install --no-install-recommends make tcl-dev"
  [ "$groups" = build ] || want="$want xdotool"
  grep -qxF "  $want" <<<"$out" || fail "the message does not name the line '$want': $out"
done

out="$(env -i PATH="$BIN" MISSING="" CALLS="$WORK/calls" UID_SHOWN=1000 "$BIN/bash" "$SRC/scripts/install-deps" build 2>&1)" \
  || fail "with nothing missing, a user without sudo is refused: $out"
echo "install-deps: root, sudo and neither behave"
