#!/usr/bin/env bash
# Builds the idle benchmark and runs it under Wine on a private Xvfb display,
# in a temporary Wine prefix that is removed afterwards (the benchmark stores
# the program's settings and creates the "svnserve" service, so it must not
# run in a prefix that has them). Arguments go to idle_bench.exe, e.g.
#   tools/bench-idle.sh --idle 30 --rounds 5
# BENCH_BUILD_DIR names an existing build folder to use instead of the
# preset's build/mingw (it is built there).
set -euo pipefail
exec </dev/null

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/tools/setup-debian.sh"

cd "$root"
if [[ -n ${BENCH_BUILD_DIR:-} ]]; then
  build=$BENCH_BUILD_DIR
  cmake --build "$build" --target idle_bench -j8
else
  cmake --preset mingw
  cmake --build --preset mingw --target idle_bench
  build=$root/build/mingw
fi

# shellcheck source=tools/wine-env.sh
. "$root/tools/wine-env.sh"
trap wine_env_teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

unset DISPLAY
wine_env_start_xvfb
WINE_ENV_UNMANAGED=1 wine_env_make_prefix ""
echo "bench-idle: Wine prefix $WINEPREFIX, display $DISPLAY" >&2

rc=0
wine "$build/bench/idle/idle_bench.exe" "$@" || rc=$?
exit "$rc"
