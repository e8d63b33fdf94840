#!/usr/bin/env bash
# `./make run`, `./make test`, ...: the same as `make run`, `make test`, on a
# fresh Debian that has bash and apt but not make yet. It installs make first,
# with what the target needs (scripts/install-deps: apt-get, with sudo when
# you are not root), so that a user without either gets one apt-get line for
# an administrator that covers it all.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v make >/dev/null 2>&1; then
  case "${1:-all}" in
    run|install|uninstall|release) groups=(build) ;;
    package|package-check) groups=(build package) ;;
    *) groups=(build package test) ;;
  esac
  bash scripts/install-deps make "${groups[@]}"
fi
exec make "$@"
