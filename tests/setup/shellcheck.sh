#!/usr/bin/env bash
# shellcheck over the scripts that run on other computers, read as the POSIX
# sh that runs them there, every finding down to style; skipped (77) where
# shellcheck is not installed (Debian package shellcheck).
#   shellcheck.sh SCRIPT...
set -euo pipefail
command -v shellcheck >/dev/null ||
  { echo "shellcheck: skipped, not installed (Debian package shellcheck)"; exit 77; }
shellcheck --shell=sh --severity=style "$@"
echo "shellcheck: $# script(s) clean"
