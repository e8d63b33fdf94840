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
