#!/usr/bin/env bash
# Runs Subversion's own command-line tests (subversion/tests/cmdline of the
# source package in the cache that tools/setup-debian.sh fills) over svn://
# against two servers side by side:
#   native   Debian's /usr/bin/svnserve
#   bundled  the svnserve.exe this build makes, started by depotwarden.exe in
#            the Normal mode (autostart on) under Wine, in a private prefix
#            and on a private display
# Both use Debian's svn client and the tests' helpers (entries-dump and the
# rest), built here against Debian's libsvn. Each copy of the tests is the
# server's root. Every hook script the tests write also gets a .bat twin,
# which runs the Linux hook through hook-relay.exe and
# tools/svn-testsuite/hook_relay.py.
#
# Prints every test that passes with the native server and not with the
# bundled one, and exits with 1 when one of them is not on the list of known
# ones, tools/svn-testsuite/windows-only.txt (or when a run breaks down).
#
#   tools/svn-testsuite.sh [--subset | --all | FILE_tests.py...]
#       [--jobs N] [--build-dir DIR] [--server-dir DIR] [--keep] [--results DIR]
#       [--no-twins]
#
# --subset (the default) runs basic, commit, authz and svnsync; --all runs
# every *_tests.py. --jobs N runs N tests of a file at a time (default: the
# processors, at most 8). --build-dir DIR uses the programs of a build folder
# that is already built (CTest passes its own) instead of building
# build/mingw; --server-dir DIR takes svnserve.exe and svnadmin.exe from DIR
# (default BUILD/svnserve). --results DIR keeps each file's output there (default
# BUILD/svn-testsuite); --keep also keeps the copies of the tests with their
# repositories and working copies. --no-twins writes no .bat twins: the
# bundled server then runs none of the tests' hooks, which shows what the
# twins are for.
set -euo pipefail
exec </dev/null

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/script-env.sh
. "$here/script-env.sh"
# shellcheck source=tools/svnserve-sources.sh
. "$here/svnserve-sources.sh"

subset=(basic_tests.py commit_tests.py authz_tests.py svnsync_tests.py)
files=()
all=0
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8
build_dir=""
server_dir=""
keep=0
results=""
twins=1

say() {
  echo "svn-testsuite: $*" >&2
}

while (($# > 0)); do
  case $1 in
    --subset) files=("${subset[@]}") ;;
    --all) all=1 ;;
    --jobs) jobs=$2; shift ;;
    --build-dir) build_dir=$2; shift ;;
    --server-dir) server_dir=$2; shift ;;
    --keep) keep=1 ;;
    --no-twins) twins=0 ;;
    --results) results=$2; shift ;;
    *_tests.py) files+=("$1") ;;
    *) say "unknown argument $1"; exit 2 ;;
  esac
  shift
done
if ((all == 0 && ${#files[@]} == 0)); then
  files=("${subset[@]}")
fi

if [[ -n $build_dir ]]; then
  build=$(cd "$build_dir" && pwd)
else
  dw_build_targets depotwarden svnserve_windows svnsuite_hook_relay
fi
server_dir=${server_dir:-$build/svnserve}
for f in "$build/depotwarden.exe" "$server_dir/svnserve.exe" "$server_dir/svnadmin.exe" "$build/tests/svnsuite/hook-relay.exe"; do
  if [[ ! -f $f ]]; then
    say "$f was not built"
    exit 1
  fi
done
results=${results:-$build/svn-testsuite}
known=$here/svn-testsuite/windows-only.txt

tarball=$(ls -1 "$svn_source_dir"/subversion_*.orig.tar.gz 2>/dev/null | sort -V | tail -n 1)
if [[ -z $tarball ]]; then
  say "no Subversion source package in $svn_source_dir; run tools/setup-debian.sh"
  exit 1
fi

dw_private_wine svn-testsuite
work=$WINE_ENV_TMP/svn-testsuite
if ((keep)); then
  work=$(mktemp -d "${TMPDIR:-/tmp}/svn-testsuite.XXXXXX")
  say "the copies of the tests stay in $work"
fi
mkdir -p "$work"

# Processes started here end with the script, before the Wine teardown.
pids=()
stop_started() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
trap 'stop_started; wine_env_teardown' EXIT

# --- The tests and their helpers ---------------------------------------------
say "unpacking the tests of $(basename "$tarball")"
src=$work/src
mkdir -p "$src"
tar -xzf "$tarball" -C "$src" --strip-components=1 --wildcards \
  '*/subversion/tests/cmdline' '*/subversion/tests/libsvn_wc' \
  '*/subversion/include' '*/subversion/libsvn_wc' '*/subversion/svn_private_config.h.in' \
  '*/tools/dev/svnmover'
s=$src/subversion

# The helpers use private headers of the sources and the private functions
# that Debian's libraries export. svn_private_config.h is configure's output;
# its template has everything they need.
helpers=$work/helpers
mkdir -p "$helpers/include"
cp "$s/svn_private_config.h.in" "$helpers/include/svn_private_config.h"
read -r -a apr_flags <<<"$(pkg-config --cflags --libs apr-1 apr-util-1)"
for helper in cmdline/entries-dump cmdline/atomic-ra-revprop-change cmdline/lock-helper \
  libsvn_wc/wc-lock-tester libsvn_wc/wc-incomplete-tester; do
  gcc -O1 -w -o "$helpers/${helper##*/}" "$s/tests/$helper.c" \
    -I/usr/include/subversion-1 -I"$s/include" -I"$helpers/include" "${apr_flags[@]}" \
    -lsvn_client-1 -lsvn_wc-1 -lsvn_ra-1 -lsvn_repos-1 -lsvn_fs-1 -lsvn_delta-1 -lsvn_subr-1
done
# svnmover is a developer's tool that Debian does not package (util.c
# includes linenoise.c itself).
gcc -O1 -w -o "$helpers/svnmover" "$src"/tools/dev/svnmover/*.c \
  -I/usr/include/subversion-1 -I"$s/include" -I"$helpers/include" "${apr_flags[@]}" \
  -lsvn_client-1 -lsvn_wc-1 -lsvn_ra-1 -lsvn_repos-1 -lsvn_fs-1 -lsvn_delta-1 -lsvn_subr-1

# One copy of the tests per server: each run keeps its repositories and
# working copies in svn-test-work below its copy, which is the server's root.
copy_tests() {
  local dest=$work/$1/subversion/tests
  mkdir -p "$dest/libsvn_wc"
  cp -r "$s/tests/cmdline" "$dest/"
  cp "$helpers"/entries-dump "$helpers"/atomic-ra-revprop-change "$helpers"/lock-helper "$dest/cmdline/"
  cp "$helpers"/wc-lock-tester "$helpers"/wc-incomplete-tester "$dest/libsvn_wc/"
  # The programs that --bin does not move and that the tests look for
  # where a build from source keeps them (--tools-bin does not reach the
  # processes of a parallel run).
  mkdir -p "$work/$1/subversion/svnfsfs" "$work/$1/tools/server-side" "$work/$1/tools/dev/svnmover"
  ln -sf /usr/bin/svnfsfs "$work/$1/subversion/svnfsfs/svnfsfs"
  ln -sf /usr/bin/svnauthz "$work/$1/tools/server-side/svnauthz"
  ln -sf /usr/bin/svnauthz-validate "$work/$1/tools/server-side/svnauthz-validate"
  cp "$helpers/svnmover" "$work/$1/tools/dev/svnmover/"
  # upgrade_tests.py reads the working copy's format from the sources.
  mkdir -p "$work/$1/subversion/libsvn_wc"
  cp "$s/libsvn_wc/wc.h" "$work/$1/subversion/libsvn_wc/"
  cat "$here/svn-testsuite/bat_twins.py" >>"$dest/cmdline/svntest/main.py"
  echo "$dest/cmdline"
}
native_root=$(copy_tests native)
bundled_root=$(copy_tests bundled)

if ((all)); then
  files=()
  for f in "$native_root"/*_tests.py; do
    files+=("${f##*/}")
  done
fi
for f in "${files[@]}"; do
  if [[ ! -f $native_root/$f ]]; then
    say "no test file $f in $(basename "$tarball")"
    exit 2
  fi
done

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until 127.0.0.1:$1 greets like svnserve (at most $2 seconds).
wait_greeting() {
  python3 - "$1" "$2" <<'EOF'
import socket, sys, time
port, limit = int(sys.argv[1]), time.time() + float(sys.argv[2])
while time.time() < limit:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as c:
            if c.recv(64).startswith(b"( success ( "):
                sys.exit(0)
    except OSError:
        pass
    time.sleep(0.1)
sys.exit(1)
EOF
}

# --- The native server --------------------------------------------------------
native_port=$(free_port)
svnserve --foreground -d -r "$native_root" --listen-host 127.0.0.1 --listen-port "$native_port" \
  --log-file "$work/native-svnserve.log" >"$work/native-svnserve.out" 2>&1 &
pids+=($!)
if ! wait_greeting "$native_port" 30; then
  say "Debian's svnserve does not greet on port $native_port"
  cat "$work/native-svnserve.out" >&2
  exit 1
fi

# --- The bundled server, started by the program --------------------------------
win_path() {
  local p=${1//\//\\}
  echo "Z:$p"
}
run_dir=$work/run
mkdir -p "$run_dir"
cp -f "$build/depotwarden.exe" "$server_dir/svnserve.exe" "$server_dir/svnadmin.exe" \
  "$build/tests/svnsuite/hook-relay.exe" "$run_dir/"

python3 "$here/svn-testsuite/hook_relay.py" "$work/bundled" "$run_dir/hook-relay.conf" \
  2>"$work/hook-relay.log" &
pids+=($!)
for ((i = 0; i < 100; i++)); do
  [[ -f $run_dir/hook-relay.conf ]] && break
  sleep 0.1
done
if [[ ! -f $run_dir/hook-relay.conf ]]; then
  say "the hook relay did not start"
  cat "$work/hook-relay.log" >&2
  exit 1
fi

bundled_port=$(free_port)
settings_key='HKCU\Software\Depotwarden\depotwarden\Settings'
wine reg add "$settings_key" /v RepositoryPath /t REG_SZ /d "$(win_path "$bundled_root")" /f >/dev/null
wine reg add "$settings_key" /v ListenPort /t REG_SZ /d "$bundled_port" /f >/dev/null
wine reg add "$settings_key" /v Autorun /t REG_DWORD /d 1 /f >/dev/null
# Output through a file: Wine's background processes inherit the program's
# standard handles, and a pipe they held would keep a reader waiting.
wine "$run_dir/depotwarden.exe" >"$work/depotwarden.out" 2>&1 &
pids+=($!)
if ! wait_greeting "$bundled_port" 60; then
  say "svnserve.exe, started by depotwarden.exe, does not greet on port $bundled_port"
  cat "$work/depotwarden.out" >&2
  exit 1
fi
say "native svnserve on port $native_port; svnserve.exe started by depotwarden.exe on port $bundled_port"

# --- The runs -------------------------------------------------------------------
rm -rf "$results/native" "$results/bundled"
mkdir -p "$results/native" "$results/bundled"

# run_file SERVER ROOT PORT FILE [ENV...]: one test file against one server;
# its output into $results/SERVER/FILE.log. The longest file takes under a
# minute here; a file that hangs is ended after five and fails the run (the
# teardown ends what it left behind).
file_timeout=300
run_file() {
  local server=$1 root=$2 port=$3 file=$4 status=0
  shift 4
  (cd "$root" && env "$@" timeout "$file_timeout" python3 "$file" --bin=/usr/bin \
    --url="svn://127.0.0.1:$port" --parallel-instances="$jobs" \
    >"$results/$server/$file.log" 2>&1) || status=$?
  if ((status == 124)); then
    echo "svn-testsuite: TIMED OUT after $file_timeout s" >>"$results/$server/$file.log"
  fi
}

relay_env=()
if ((twins)); then
  relay_env=("DW_HOOK_RELAY=$(win_path "$run_dir/hook-relay.exe")")
fi
start=$SECONDS
for file in "${files[@]}"; do
  t0=$SECONDS
  run_file native "$native_root" "$native_port" "$file" &
  native_run=$!
  run_file bundled "$bundled_root" "$bundled_port" "$file" "${relay_env[@]}"
  wait "$native_run"
  say "$file: $((SECONDS - t0)) s"
done
elapsed=$((SECONDS - start))

# --- The report -------------------------------------------------------------------
rc=0
python3 "$here/svn-testsuite/compare.py" "$results" "$known" "${files[@]}" | tee "$results/report.txt" || rc=$?

# The logs stay with the results.
cp -f "$work/hook-relay.log" "$work/native-svnserve.log" "$results/" 2>/dev/null || true
cp -f "$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Local/Depotwarden/svnserve.log" \
  "$results/bundled-svnserve.log" 2>/dev/null || true

# The program's server must have served the whole run.
if ! wait_greeting "$bundled_port" 5; then
  say "svnserve.exe no longer greets on port $bundled_port after the run"
  rc=1
fi
say "the bundled server ran $(grep -c "^hook_relay: ran " "$work/hook-relay.log" || true) hooks through their .bat twins"
say "${#files[@]} test files in $elapsed s (${jobs} tests at a time per server); output in $results"
exit "$rc"
