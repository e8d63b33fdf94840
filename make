#!/usr/bin/env bash
# `./make run`, `./make test`, ...: the same as `make run`, `make test`, on a
# fresh Debian that has bash and apt but not make yet, which it installs first
# (scripts/install-deps: apt-get, with sudo when you are not root).
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v make >/dev/null 2>&1; then
  bash scripts/install-deps make
fi
exec make "$@"
