#!/usr/bin/env bash
# Builds the start-up benchmark and runs it under Wine on a private Xvfb
# display in a temporary Wine prefix, removed afterwards, and prints its
# table. Arguments go to the benchmark, e.g. tools/bench-startup.sh --runs 9.
set -euo pipefail
exec </dev/null

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/tools/setup-debian.sh"

# DEPOTWARDEN_BUILD names another configured build folder than build/mingw.
cd "$root"
build=${DEPOTWARDEN_BUILD:-$root/build/mingw}
if [[ -z ${DEPOTWARDEN_BUILD:-} ]]; then
  cmake --preset mingw
fi
cmake --build "$build" --target startup_bench -j8

# shellcheck source=tools/wine-env.sh
. "$root/tools/wine-env.sh"
trap wine_env_teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

unset DISPLAY
wine_env_start_xvfb
WINE_ENV_UNMANAGED=1 wine_env_make_prefix ""
echo "bench-startup: Wine prefix $WINEPREFIX, display $DISPLAY" >&2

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
