#!/usr/bin/env bash
# Builds the idle benchmark and runs it under Wine on a private Xvfb display,
# in a temporary Wine prefix that is removed afterwards (the benchmark stores
# the program's settings and creates the "svnserve" service, so it must not
# run in a prefix that has them). Arguments go to idle_bench.exe, e.g.
#   tools/bench-idle.sh --idle 30 --rounds 5
# DEPOTWARDEN_BUILD (or BENCH_BUILD_DIR) names an existing build folder to
# use instead of the preset's build/mingw (it is built there).
set -euo pipefail
exec </dev/null

# shellcheck source=tools/script-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/script-env.sh"

DEPOTWARDEN_BUILD=${DEPOTWARDEN_BUILD:-${BENCH_BUILD_DIR:-}}
dw_build_targets idle_bench
dw_private_wine bench-idle

rc=0
wine "$build/bench/idle/idle_bench.exe" "$@" || rc=$?
exit "$rc"
