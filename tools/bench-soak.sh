#!/usr/bin/env bash
# Builds the soak benchmark and runs it under Wine on a private Xvfb display
# in a temporary Wine prefix, removed afterwards (the benchmark stores the
# program's settings and creates the "svnserve" service), and prints its
# table. Progress goes to standard error while it runs. Arguments go to the
# benchmark, e.g.
#   tools/bench-soak.sh --normal 60 --switches 8 --server /path/svnserve.exe
# DEPOTWARDEN_BUILD names a configured build folder other than build/mingw.
set -euo pipefail
exec </dev/null

# shellcheck source=tools/script-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/script-env.sh"

dw_build_targets soak_bench
dw_private_wine bench-soak

# The table and the progress go through files: Wine's background processes
# inherit the standard handles of the programs they serve, and a pipe they
# held would keep a reader of this script's output waiting.
out=$WINE_ENV_TMP/soak-bench.txt
log=$WINE_ENV_TMP/soak-bench.log
: >"$log"
start=$SECONDS
timeout 14400 wine "$build/bench/soak/soak_bench.exe" "$@" >"$out" 2>"$log" &
bench=$!
tail -n +1 -f --pid="$bench" "$log" >&2 &
follower=$!
rc=0
wait "$bench" || rc=$?
wait "$follower" || true
cat "$out"
echo "bench-soak: $((SECONDS - start)) s" >&2
if ((rc != 0)); then
  echo "bench-soak: the benchmark exited with $rc" >&2
fi
exit "$rc"
