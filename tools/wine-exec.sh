#!/usr/bin/env bash
# Runs a Windows program under Wine with its exit code passed through; CTest
# uses it as the emulator for the test executables. It needs the private
# display and prefix that tools/test.sh (or tools/wine-env.sh) sets up, so
# that tests never touch a user's desktop or default Wine prefix.
set -euo pipefail

if [[ -z ${WINEPREFIX:-} || -z ${DISPLAY:-} ]]; then
  cat >&2 <<'MSG'
wine-exec.sh: WINEPREFIX and DISPLAY must both be set.
Run the tests with tools/test.sh, which starts a private Xvfb and Wine prefix,
or source tools/wine-env.sh and call wine_env_start_xvfb and
wine_env_make_prefix first (tools/wine-env.sh COMMAND does both for one command).
MSG
  exit 2
fi

if (($# == 0)); then
  echo "usage: wine-exec.sh PROGRAM.exe [ARG...]" >&2
  exit 2
fi

exec wine "$@"
