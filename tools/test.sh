#!/usr/bin/env bash
# Builds Depotwarden and its tests for Windows and runs the tests under Wine
# on a private Xvfb display, in a temporary Wine prefix that is removed
# afterwards. Arguments go to ctest, e.g. tools/test.sh -R Tray -V.
# Exits with ctest's code.
set -euo pipefail
exec </dev/null

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/tools/setup-debian.sh"

cd "$root"
cmake --preset mingw
cmake --build --preset mingw

# shellcheck source=tools/wine-env.sh
. "$root/tools/wine-env.sh"
trap wine_env_teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A display of our own even when DISPLAY names a desktop: tests create
# windows and drive other programs' windows.
unset DISPLAY
wine_env_start_xvfb
WINE_ENV_UNMANAGED=1 wine_env_make_prefix ""
echo "test: Wine prefix $WINEPREFIX, display $DISPLAY" >&2

# The tests share one prefix, one service manager and the service name
# "svnserve", so they run one at a time.
rc=0
ctest --preset mingw "$@" || rc=$?
exit "$rc"
