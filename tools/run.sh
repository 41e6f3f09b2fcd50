#!/usr/bin/env bash
# Builds Depotwarden and starts it under Wine in the user's own prefix,
# ${XDG_DATA_HOME:-~/.local/share}/depotwarden/wineprefix, from a run folder
# in which the real Subversion server that the build makes (svnserve.exe and
# svnadmin.exe, tools/build-svnserve.sh; built once, then reused) sits beside
# it, as in an installation. On first use it makes a demo repository root
# with one repository, "demo", with that svnadmin.exe, and stores the root and
# port 3690 in the settings. Without DISPLAY the program gets a private Xvfb
# display. When the program exits, the prefix's Wine programs (a server
# started from the dialog among them) and that Xvfb end with it.
set -euo pipefail
exec </dev/null

# shellcheck source=tools/script-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/script-env.sh"

dw_build_preset

run_dir=$build/run
server_dir=$build/svnserve
standin=$build/tests/standin/svnserve.exe
data=${XDG_DATA_HOME:-$HOME/.local/share}/depotwarden
settings_key='HKCU\Software\Depotwarden\depotwarden\Settings'

if [[ ! -f $build/depotwarden.exe ]]; then
  echo "run: $build/depotwarden.exe was not built" >&2
  exit 1
fi
mkdir -p "$run_dir"
cp -f "$build/depotwarden.exe" "$run_dir/depotwarden.exe"
# The program looks for svnserve.exe in its own folder first.
rm -f "$run_dir/svnadmin.exe"
if [[ -f $server_dir/svnserve.exe && -f $server_dir/svnadmin.exe ]]; then
  cp -f "$server_dir/svnserve.exe" "$server_dir/svnadmin.exe" "$run_dir/"
  rm -rf "$run_dir/licenses"
  cp -rf "$server_dir/licenses" "$run_dir/licenses"
  echo "run: Subversion $(cat "$server_dir/svn-version.txt" 2>/dev/null) (svnserve.exe, svnadmin.exe) sits beside the program"
elif [[ -f $standin ]]; then
  # A build without the server (DEPOTWARDEN_BUILD_SVNSERVE=OFF).
  cp -f "$standin" "$run_dir/svnserve.exe"
  echo "run: this build made no svnserve.exe; the test stand-in serves instead" >&2
else
  echo "run: no svnserve.exe sits beside the program" >&2
fi

trap wine_env_teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ -z ${DISPLAY:-} ]]; then
  wine_env_start_xvfb
  echo "run: the program runs on the private display $DISPLAY"
  echo "run: take a screenshot with: DISPLAY=$DISPLAY import -window root shot.png"
fi
mkdir -p "$data"
wine_env_make_prefix "$data/wineprefix"

# Prints the string setting NAME, nothing when it is not stored.
setting() {
  local name=$1 line out
  out=$(wine reg query "$settings_key" /v "$name" 2>/dev/null) || return 0
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [[ $line =~ ^\ +"$name"\ +REG_(EXPAND_)?SZ\ {4}(.*)$ ]]; then
      printf '%s\n' "${BASH_REMATCH[2]}"
      return 0
    fi
  done <<<"$out"
  return 0
}

store() {
  wine reg add "$settings_key" /v "$1" /t REG_SZ /d "$2" /f >/dev/null
}

if [[ -z $(setting RepositoryPath) ]]; then
  repos=$data/repos
  mkdir -p "$repos"
  repos_win=Z:${repos//\//\\}
  if [[ ! -e $repos/demo ]]; then
    if [[ -f $run_dir/svnadmin.exe ]]; then
      wine "$run_dir/svnadmin.exe" create "$repos_win\\demo" </dev/null
    else
      svnadmin create "$repos/demo"
    fi
    echo "run: made the demo repository $repos/demo"
  fi
  store RepositoryPath "$repos_win"
  # A port chosen earlier stays.
  if [[ -z $(setting ListenPort) ]]; then
    store ListenPort 3690
  fi
  echo "run: stored the demo repository root $repos_win ($repos) in the settings"
fi

port=$(setting ListenPort)
port=${port:-3690}

echo "run: Wine prefix $WINEPREFIX"
echo "run: Start in the dialog starts the server; then try:"
echo "       svn ls svn://127.0.0.1:$port/demo"

rc=0
wine "$run_dir/depotwarden.exe" || rc=$?
exit "$rc"
