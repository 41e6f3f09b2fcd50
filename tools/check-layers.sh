#!/usr/bin/env bash
# Checks that includes between the rooms of src/ point one way: each room may
# include itself, the rooms listed after it below and the framework, and
# nothing else. Prints every include that runs the wrong way and fails when
# there is one; a room that is not on the list fails too, so a new folder
# has to take its place here.
#
# usage: tools/check-layers.sh [SRC]   (default: the tree's src/)
set -euo pipefail

src=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src}

# room: the rooms it may use (besides itself and the framework).
declare -A allowed=(
  [main]="app"
  [app]="dialog usersdialog backupsdialog restore backup schedule service elevation access repository server network log common settings controls res"
  [dialog]="usersdialog backupsdialog restore backup schedule service elevation access repository server network log common settings controls res"
  [usersdialog]="access repository server network common res"
  [backupsdialog]="restore backup schedule elevation repository server network log common settings res"
  [service]="elevation server network log common"
  [elevation]="server network common"
  [restore]="backup repository common"
  [backup]="repository server network log common settings"
  [access]="repository common"
  [repository]="server network common"
  [server]="network log common"
  [network]="common"
  [log]="common"
  [schedule]="common"
  [common]=""
  [settings]=""
  [controls]=""
  [res]=""
)

status=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  if [[ -z ${allowed[$room]+set} ]]; then
    echo "check-layers: src/$room is not on the list of rooms" >&2
    status=1
    continue
  fi
  ok=" $room ${allowed[$room]} "
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\)\/.*/\1/p' <<<"${rest#*:}")
    [[ -z $target ]] && continue
    if [[ $ok != *" $target "* ]]; then
      echo "${file#"$src"/}:$line: src/$room includes from src/$target, which it may not use" >&2
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]*/' "$dir" || true)
done

if ((status == 0)); then
  echo "check-layers: every include of src/ points down"
fi
exit "$status"
