#!/usr/bin/env bash
# Checks that Windows 2000 can load the program: every function the
# executable imports must be one that Windows 2000's DLLs export, as listed in
# tools/win2000-imports.txt, and the image must not ask for a newer subsystem
# version than 5.0. Prints each offending import and fails when there is one.
#
# usage: tools/check-imports.sh [EXE] [ALLOWLIST]
#   EXE        default build/mingw/depotwarden.exe
#   ALLOWLIST  default tools/win2000-imports.txt
#        tools/check-imports.sh --system-dlls EXE...
#   checks only that each EXE (the bundled svnserve.exe and svnadmin.exe)
#   imports from Windows' own DLLs alone, so that it runs from any folder
#   with nothing beside it.
# OBJDUMP overrides the objdump program (default i686-w64-mingw32-objdump).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ ${1:-} == --system-dlls ]]; then
  shift
  objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
  # DLLs that every Windows from Vista on has in its system folder.
  system_dlls=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll iphlpapi.dll
    kernel32.dll msvcrt.dll mswsock.dll ntdll.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll
    secur32.dll shell32.dll shfolder.dll shlwapi.dll user32.dll userenv.dll uuid.dll version.dll
    winmm.dll ws2_32.dll wsock32.dll "
  system_dlls=" $(tr -s '[:space:]' ' ' <<<"$system_dlls") "
  status=0
  if (($# == 0)); then
    echo "usage: $0 --system-dlls EXE..." >&2
    exit 2
  fi
  for exe in "$@"; do
    if [[ ! -f $exe ]]; then
      echo "check-imports: no such executable: $exe" >&2
      status=2
      continue
    fi
    dlls=$("$objdump" -p "$exe" | awk '/^\tDLL Name: / { print tolower($3) }' | sort -u)
    if [[ -z $dlls ]]; then
      echo "check-imports: found no imports in $exe (unexpected objdump output?)" >&2
      status=2
      continue
    fi
    bad=()
    while read -r dll; do
      [[ $system_dlls == *" $dll "* ]] || bad+=("$dll")
    done <<<"$dlls"
    if ((${#bad[@]} > 0)); then
      echo "check-imports: $exe needs DLLs that Windows does not have: ${bad[*]}" >&2
      status=1
    else
      echo "check-imports: $(basename "$exe") imports only Windows' own DLLs ($(paste -sd' ' <<<"$dlls"))"
    fi
  done
  exit $status
fi
exe=${1:-$here/../build/mingw/depotwarden.exe}
allowlist=${2:-$here/win2000-imports.txt}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

if [[ ! -f $exe ]]; then
  echo "check-imports: no such executable: $exe" >&2
  exit 2
fi
if [[ ! -f $allowlist ]]; then
  echo "check-imports: no such list: $allowlist" >&2
  exit 2
fi

headers=$("$objdump" -p "$exe")

# "dll function" per import, DLL names in lower case; an import by ordinal
# shows as "#N".
imports=$(awk '
  /^\tDLL Name: / { dll = tolower($3); next }
  /^\t[0-9a-f]+\t/ && dll != "" {
    name = $3
    if (name == "" || name == "<none>") name = "#" $2
    print dll " " name
    next
  }
  /^$/ { dll = "" }
' <<<"$headers" | sort -u)

if [[ -z $imports ]]; then
  echo "check-imports: found no imports in $exe (unexpected objdump output?)" >&2
  exit 2
fi

# The functions the program binds on first use (src/main/DeferredImports.cpp)
# are in no import table; the same check holds for them. DEFERRED_IMPORTS
# names another list, or none (empty) for an executable without it.
deferred_source=${DEFERRED_IMPORTS-$here/../src/main/DeferredImports.cpp}
if [[ -n $deferred_source ]]; then
  deferred=$(sed -n -E 's/^DEFERRED_(IMPORT|FUNCTION)\((WS2|L"([A-Za-z0-9_]+\.dll)"), *[^,]+, *([A-Za-z0-9_]+),.*/\2 \4/p' \
    "$deferred_source" | sed -e 's/^WS2 /ws2_32.dll /' -e 's/^L"\([^"]*\)" /\1 /' | awk '{ print tolower($1) " " $2 }')
  if [[ -z $deferred ]]; then
    echo "check-imports: found no deferred imports in $deferred_source" >&2
    exit 2
  fi
  # A DLL bound on first use must not be in the import table as well: the
  # loader would then load it before the program's first line after all.
  early=$(comm -12 <(awk '{ print $1 }' <<<"$imports" | sort -u) <(awk '{ print $1 }' <<<"$deferred" | sort -u))
  if [[ -n $early ]]; then
    echo "check-imports: $exe imports from DLLs that it should bind on first use (add the functions to $deferred_source):" >&2
    awk 'NR == FNR { early[$1] = 1; next } ($1 in early) { print "  " $0 }' <(printf '%s\n' "$early") <(printf '%s\n' "$imports") >&2
    status_early=1
  fi
  imports=$(printf '%s\n%s\n' "$imports" "$deferred" | sort -u)
fi

allowed=$(sed -e 's/#.*//' -e 's/[[:space:]]\+/ /g' -e 's/^ //' -e 's/ $//' "$allowlist" |
  awk 'NF == 2 { print tolower($1) " " $2 }' | sort -u)

status=${status_early:-0}
missing=$(comm -23 <(printf '%s\n' "$imports") <(printf '%s\n' "$allowed"))
if [[ -n $missing ]]; then
  echo "check-imports: $exe imports functions that Windows 2000 does not have" >&2
  echo "(or that are not yet verified and listed in $allowlist):" >&2
  while read -r dll fn; do
    echo "  $dll $fn" >&2
  done <<<"$missing"
  status=1
fi

# The loader of Windows 2000 (5.0) refuses images that need a newer subsystem.
read -r major minor < <(awk '
  $1 == "MajorSubsystemVersion" { major = $2 }
  $1 == "MinorSubsystemVersion" { minor = $2 }
  END { print major, minor }' <<<"$headers")
if [[ -z $major || -z $minor ]]; then
  echo "check-imports: no subsystem version in the headers of $exe" >&2
  status=1
elif ((major > 5 || (major == 5 && minor > 0))); then
  echo "check-imports: $exe needs subsystem version $major.$minor; Windows 2000 is 5.0" >&2
  status=1
fi

if ((status == 0)); then
  echo "check-imports: $(wc -l <<<"$imports") imports of $(basename "$exe"), all available on Windows 2000"
fi
exit $status
