#!/usr/bin/env bash
# What the scripts that build Depotwarden and run it under Wine share. Source
# it near the top of a script:
#   . "$(dirname "${BASH_SOURCE[0]}")/script-env.sh"
# It sets root to the source tree, sources tools/wine-env.sh and gives:
#   dw_build_preset          installs what the build needs, configures the
#                            mingw preset and builds everything in build/mingw
#   dw_build_targets T...    the same for the targets T only; a configured
#                            build folder that DEPOTWARDEN_BUILD names is used
#                            instead of build/mingw (and not configured again)
#   dw_private_wine NAME [managed]
#                            a private Xvfb display and a new temporary Wine
#                            prefix for the rest of the script, removed when
#                            it exits
# Both dw_build functions set build to the build folder.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# shellcheck source=tools/wine-env.sh
. "$root/tools/wine-env.sh"

dw_build_preset() {
  bash "$root/tools/setup-debian.sh"
  cd "$root"
  cmake --preset mingw
  cmake --build --preset mingw
  build=$root/build/mingw
}

dw_build_targets() {
  bash "$root/tools/setup-debian.sh"
  cd "$root"
  build=${DEPOTWARDEN_BUILD:-$root/build/mingw}
  if [[ -z ${DEPOTWARDEN_BUILD:-} ]]; then
    cmake --preset mingw
  fi
  cmake --build "$build" --target "$@" -j8
}

# A display of its own even when DISPLAY names a desktop: the programs create
# windows, and the tests drive other programs' windows. Windows are unmanaged
# (Wine skips its wait for a window manager when one is hidden) unless the
# second argument is "managed". NAME introduces the line that names the
# display and the prefix on standard error.
dw_private_wine() {
  local name=$1 windows=${2:-unmanaged}
  trap wine_env_teardown EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  unset DISPLAY
  wine_env_start_xvfb
  if [[ $windows == managed ]]; then
    wine_env_make_prefix ""
  else
    WINE_ENV_UNMANAGED=1 wine_env_make_prefix ""
  fi
  echo "$name: Wine prefix $WINEPREFIX, display $DISPLAY" >&2
}
