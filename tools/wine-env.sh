#!/usr/bin/env bash
# A private Wine environment for running the Windows programs: an Xvfb
# display of its own, a Wine prefix with a persistent wineserver, and a
# teardown that removes both again.
#
# Source it and call the functions:
#   . tools/wine-env.sh
#   trap wine_env_teardown EXIT
#   wine_env_start_xvfb          # exports DISPLAY
#   wine_env_make_prefix [DIR]   # exports WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES
# Sourcing leaves the caller's shell options alone; the functions report
# failure through their return code.
#
# Run directly, it wraps one command in a fresh display and temporary prefix:
#   tools/wine-env.sh wine build/mingw/tests/settings_tests.exe
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
fi

# Display numbers below this are left to people who pick one by hand.
: "${WINE_ENV_FIRST_DISPLAY:=100}"

# State of this shell's environment; never taken from the process
# environment, since teardown deletes what these name.
WINE_ENV_TMP=""            # scratch folder: logs, temporary prefix
WINE_ENV_XVFB_PID=""
WINE_ENV_SERVER_PREFIX=""  # prefix whose wineserver was started here
WINE_ENV_TEMP_PREFIX=""    # set when that prefix is ours to delete

_wine_env_say() {
  echo "wine-env: $*" >&2
}

# Creates the scratch folder. Its path also tags every process started from
# here on (WINE_ENV_TAG in the environment), which is how teardown finds the
# Linux programs that Wine programs start.
_wine_env_scratch() {
  if [[ -z $WINE_ENV_TMP ]]; then
    WINE_ENV_TMP=$(mktemp -d "${TMPDIR:-/tmp}/depotwarden-wine.XXXXXX") || return 1
    export WINE_ENV_TAG=$WINE_ENV_TMP
  fi
}

# True when display :$1 is taken: a socket or lock file in /tmp, or an
# abstract socket of a server whose /tmp we cannot see.
_wine_env_display_taken() {
  local n=$1
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && return 0
  grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null
}

_wine_env_display_ready() {
  local n=$1
  if command -v xdpyinfo >/dev/null 2>&1; then
    xdpyinfo -display ":$n" >/dev/null 2>&1
  else
    [[ -S /tmp/.X11-unix/X$n ]]
  fi
}

# Starts Xvfb on the first free display number from WINE_ENV_FIRST_DISPLAY on
# and exports DISPLAY once the server accepts connections. A number that
# another server grabs in the meantime makes Xvfb exit; the next one is tried.
wine_env_start_xvfb() {
  local n=$WINE_ENV_FIRST_DISPLAY tries=0 pid i log
  _wine_env_scratch || return 1
  log=$WINE_ENV_TMP/xvfb.log
  while ((tries < 20 && n < 1000)); do
    if _wine_env_display_taken "$n"; then
      n=$((n + 1))
      continue
    fi
    tries=$((tries + 1))
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset </dev/null >"$log" 2>&1 &
    pid=$!
    for ((i = 0; i < 100; i++)); do
      if ! kill -0 "$pid" 2>/dev/null; then
        break
      fi
      if _wine_env_display_ready "$n"; then
        WINE_ENV_XVFB_PID=$pid
        export DISPLAY=:$n
        return 0
      fi
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      _wine_env_say "Xvfb on :$n did not accept connections within 10 s"
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      cat "$log" >&2 || true
      return 1
    fi
    wait "$pid" 2>/dev/null || true
    n=$((n + 1))
  done
  _wine_env_say "could not start Xvfb (last attempt's log follows)"
  cat "$log" >&2 2>/dev/null || true
  return 1
}

# Selects the Wine prefix DIR, or a new temporary one without DIR, and starts
# a persistent wineserver for it so that each program start is quick. A
# prefix without a registry yet is initialised first (about 10 s).
wine_env_make_prefix() {
  local prefix=${1:-} rc
  _wine_env_scratch || return 1
  if [[ -z $prefix ]]; then
    prefix=$WINE_ENV_TMP/prefix
    WINE_ENV_TEMP_PREFIX=1
  fi
  export WINEPREFIX=$prefix
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko (Wine would offer to download them), and no menu
  # entries or file associations written to the user's desktop settings.
  local overrides="mscoree,mshtml=;winemenubuilder.exe=d"
  if [[ -n ${WINEDLLOVERRIDES:-} ]]; then
    overrides+=";$WINEDLLOVERRIDES"
  fi
  export WINEDLLOVERRIDES=$overrides

  if [[ ! -f $prefix/system.reg ]]; then
    mkdir -p "$(dirname "$prefix")" || return 1
    if ! wineboot -i </dev/null >"$WINE_ENV_TMP/wineboot.log" 2>&1; then
      _wine_env_say "wineboot -i failed for $prefix"
      cat "$WINE_ENV_TMP/wineboot.log" >&2 || true
      return 1
    fi
    # wineboot returns before its helper processes have finished writing
    # the prefix; the server exits once they are done.
    if ! timeout 300 wineserver -w; then
      _wine_env_say "Wine did not finish setting up $prefix"
      return 1
    fi
  fi

  # Tests run without a window manager. Wine then waits two seconds for a
  # window manager's answer whenever a visible top-level window is hidden;
  # windows that are not managed skip that wait.
  if [[ ${WINE_ENV_UNMANAGED:-0} == 1 ]]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
    wineserver -k </dev/null >/dev/null 2>&1 || true
    timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
  fi

  rc=0
  wineserver -p </dev/null || rc=$?
  case $rc in
    0) WINE_ENV_SERVER_PREFIX=$prefix ;;
    2) _wine_env_say "a wineserver already runs for $prefix; using it as it is" ;;
    *) _wine_env_say "wineserver -p failed with $rc"; return 1 ;;
  esac

  # The first program started starts the prefix's background processes
  # (services.exe, the desktop, device drivers), and they inherit its
  # standard handles. Starting them here with /dev/null keeps them from
  # holding a test's output pipe open, which makes CTest wait for it.
  if ! wine cmd /c exit 0 </dev/null >/dev/null 2>&1; then
    _wine_env_say "Wine does not start programs in $prefix"
    return 1
  fi
}

# Processes other than this shell and its ancestors that carry this
# environment's tag: Linux programs that Wine programs started are no Wine
# clients, so ending the wineserver leaves them running.
_wine_env_tagged_pids() {
  local tag=$1 p pid keep=" " up=$$
  while [[ -n $up && $up != 0 ]]; do
    keep+="$up "
    up=$(awk '/^PPid:/ { print $2 }' "/proc/$up/status" 2>/dev/null) || break
  done
  keep+="${BASHPID:-} "
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    if [[ $keep == *" $pid "* ]]; then
      continue
    fi
    if grep -qzxF "WINE_ENV_TAG=$tag" "$p/environ" 2>/dev/null; then
      echo "$pid"
    fi
  done
  return 0
}

# Ends what the functions above started: the prefix's Wine programs and
# wineserver with the Linux programs they started, the Xvfb, and the
# temporary prefix with the scratch folder. A wineserver that was already
# running for a given prefix is left alone. Safe to call more than once and
# from a trap on EXIT.
wine_env_teardown() {
  local prefix=$WINE_ENV_SERVER_PREFIX tag=${WINE_ENV_TAG:-} server_dir="" pids pid i
  if [[ -n $prefix ]]; then
    if [[ -f $prefix/wineserver ]]; then
      server_dir=/tmp/$(cat "$prefix/wineserver" 2>/dev/null)
    fi
    WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX=$prefix timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true
    if [[ -n $tag ]]; then
      pids=$(_wine_env_tagged_pids "$tag") || true
      if [[ -n $pids ]]; then
        # shellcheck disable=SC2086
        kill $pids 2>/dev/null || true
        for ((i = 0; i < 30; i++)); do
          pids=$(_wine_env_tagged_pids "$tag") || true
          if [[ -z $pids ]]; then
            break
          fi
          sleep 0.1
        done
        if [[ -n $pids ]]; then
          # shellcheck disable=SC2086
          kill -9 $pids 2>/dev/null || true
        fi
      fi
    fi
    if [[ -n $WINE_ENV_TEMP_PREFIX ]]; then
      # Debian's Wine keeps the server's socket folder in /tmp, named in the
      # prefix's "wineserver" file.
      if [[ $server_dir == /tmp/wine-?* && -d $server_dir ]]; then
        rm -rf -- "$server_dir" || true
      fi
    fi
    WINE_ENV_SERVER_PREFIX=
  fi

  if [[ -n $WINE_ENV_XVFB_PID ]]; then
    pid=$WINE_ENV_XVFB_PID
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      if ! kill -0 "$pid" 2>/dev/null; then
        break
      fi
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    WINE_ENV_XVFB_PID=
  fi

  if [[ -n $WINE_ENV_TMP ]]; then
    rm -rf -- "$WINE_ENV_TMP" || true
    WINE_ENV_TMP=
    WINE_ENV_TEMP_PREFIX=
    unset WINE_ENV_TAG
  fi
  return 0
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  if (($# == 0)); then
    echo "usage: $0 COMMAND [ARG...]   (runs COMMAND with a private display and Wine prefix)" >&2
    exit 2
  fi
  trap wine_env_teardown EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  wine_env_start_xvfb
  wine_env_make_prefix ""
  rc=0
  "$@" || rc=$?
  exit "$rc"
fi
