#!/usr/bin/env bash
# Builds the start-up benchmark and runs it under Wine on a private Xvfb
# display in a temporary Wine prefix, removed afterwards, and prints its
# table. Arguments go to the benchmark, e.g. tools/bench-startup.sh --runs 9.
set -euo pipefail
exec </dev/null

# shellcheck source=tools/script-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/script-env.sh"

# DEPOTWARDEN_BUILD names another configured build folder than build/mingw.
dw_build_targets startup_bench
dw_private_wine bench-startup

# The table goes through a file: Wine's background processes inherit the
# standard handles of the programs they serve, and a pipe they hold would
# keep a reader of this script's output waiting.
out=$WINE_ENV_TMP/startup-bench.txt
rc=0
timeout 1800 wine "$build/bench/startup/startup_bench.exe" "$@" >"$out" 2>"$WINE_ENV_TMP/startup-bench.log" || rc=$?
cat "$out"
if ((rc != 0)); then
  echo "bench-startup: the benchmark exited with $rc" >&2
  cat "$WINE_ENV_TMP/startup-bench.log" >&2
fi
exit "$rc"
