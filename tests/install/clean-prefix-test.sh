#!/usr/bin/env bash
# Runs the clean-machine installer test (install_clean_prefix_tests.exe) in a
# Wine prefix made for it alone and removed afterwards, on the display that
# the test run provides: a machine on which nothing of Subversion's, and no
# stand-in, was ever installed.
#   clean-prefix-test.sh SOURCE_DIR TEST_EXE [ARG...]
set -euo pipefail
exec </dev/null

source_dir=$1
test_exe=$2
shift 2
# shellcheck source=tools/wine-env.sh
. "$source_dir/tools/wine-env.sh"
trap wine_env_teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ -z ${DISPLAY:-} ]]; then
  echo "clean-prefix-test: no DISPLAY; run it through tools/test.sh" >&2
  exit 2
fi
unset WINEPREFIX
WINE_ENV_UNMANAGED=1 wine_env_make_prefix ""
echo "clean-prefix-test: new Wine prefix $WINEPREFIX" >&2
# The test output goes through a file: Wine's background processes inherit
# the standard handles, and a pipe they hold would keep CTest waiting.
rc=0
wine "$test_exe" "$@" >"$WINE_ENV_TMP/out.txt" 2>&1 || rc=$?
cat "$WINE_ENV_TMP/out.txt"
exit "$rc"
