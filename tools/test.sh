#!/usr/bin/env bash
# Builds Depotwarden and its tests for Windows and runs the tests under Wine
# on a private Xvfb display, in a temporary Wine prefix that is removed
# afterwards. Arguments go to ctest, e.g. tools/test.sh -R Tray -V.
# Exits with ctest's code.
set -euo pipefail
exec </dev/null

# shellcheck source=tools/script-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/script-env.sh"

dw_build_preset
dw_private_wine test

# The tests share one prefix, one service manager and the service name
# "svnserve", so they run one at a time.
rc=0
ctest --preset mingw "$@" || rc=$?
exit "$rc"
