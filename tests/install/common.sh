# Shared by the installation checks: the build directory, the source tree,
# the application id, failing with a message, and a private display.
set -euo pipefail
BUILD="$(realpath "${1:?build directory}")"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
APP_ID=org.quorvane.Quorvane
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The one program package that build_packages.sh made, in $deb; $PACKAGES and
# $ARCH say where and for what. Leaves nullglob set: the checks count the
# other files they look for by globbing too.
find_program_package() {
  PACKAGES="$BUILD/packages/first"
  ARCH="$(dpkg --print-architecture)"
  local debs
  shopt -s nullglob
  debs=("$PACKAGES"/quorvane_*_"$ARCH".deb)
  [ ${#debs[@]} -eq 1 ] || fail "no single program package in $PACKAGES (build_packages.sh)"
  deb="${debs[0]}"
}
