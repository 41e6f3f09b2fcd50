#!/usr/bin/env bash
# Builds the backup benchmark and runs it under Wine on a private Xvfb display,
# in a temporary Wine prefix that is removed afterwards (the benchmark stores
# the program's settings, so it must not run in a prefix that has them).
# Arguments go to backup_bench.exe, e.g.
#   tools/bench-backup.sh --repositories 10 --revisions 300 --runs 3
# DEPOTWARDEN_BUILD (or BENCH_BUILD_DIR) names an existing build folder to
# use instead of the preset's build/mingw (it is built there).
set -euo pipefail
exec </dev/null

# shellcheck source=tools/script-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/script-env.sh"

DEPOTWARDEN_BUILD=${DEPOTWARDEN_BUILD:-${BENCH_BUILD_DIR:-}}
dw_build_targets backup_bench
dw_private_wine bench-backup

rc=0
wine "$build/bench/backup/backup_bench.exe" "$@" || rc=$?
exit "$rc"
