#!/usr/bin/env bash
# Makes the README's screenshots from the real program under Wine: the
# dialog stopped, the dialog with the server running, and the tray icon's
# menu, on a Wine desktop with a taskbar and notification area
# (`wine explorer /desktop=...`) on a private Xvfb display, in a temporary
# prefix. Writes PNG files into docs/ (or the folder given):
#   dialog-stopped.png  dialog-running.png  tray-tip.png  tray-menu.png
# The program is driven with real mouse clicks (xdotool); a small helper
# running on the same Wine desktop tells where the controls are.
set -euo pipefail
exec </dev/null

# shellcheck source=tools/script-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/script-env.sh"
out_dir=$(realpath -m "${1:-$root/docs}")

# DEPOTWARDEN_BUILD names another configured build folder than build/mingw.
dw_build_targets depotwarden svnserve_standin

desktop=Depotwarden
width=800
height=600

dw_private_wine screenshots managed
scratch=$WINE_ENV_TMP

say() {
  echo "screenshots: $*" >&2
}

# Wine draws the caption buttons with the Marlett font; Debian's Wine
# packages keep their fonts apart (fonts-wine). Only this prefix gets it.
if [[ ! -f /usr/share/wine/fonts/marlett.ttf ]]; then
  if (cd "$scratch" && timeout 120 apt-get download fonts-wine >/dev/null 2>&1) &&
    dpkg-deb -x "$scratch"/fonts-wine_*.deb "$scratch/fonts-wine"; then
    cp "$scratch/fonts-wine/usr/share/wine/fonts/marlett.ttf" "$WINEPREFIX/drive_c/windows/Fonts/"
  else
    say "could not fetch fonts-wine: the caption buttons show letters"
  fi
fi

# The helper: answers where a control of the program's dialog is, from
# inside the Wine desktop, whose windows the outside cannot enumerate.
cat >"$scratch/shot-helper.cpp" <<'CPP'
// shot-helper OUTFILE rect ID | enabled ID
// Waits (at most 30 s) for the visible dialog "Depotwarden", then writes to
// OUTFILE the screen rectangle "x y w h" of control ID (0: the dialog), or
// 1 once control ID is enabled (0 when it stays disabled).
#include <windows.h>
#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) return 2;
    const int id = _wtoi(argv[3]);
    HWND dlg = nullptr;
    for (int i = 0; i < 300 && dlg == nullptr; ++i) {
        dlg = FindWindowW(L"#32770", L"Depotwarden");
        if (dlg != nullptr && !IsWindowVisible(dlg)) dlg = nullptr;
        if (dlg == nullptr) Sleep(100);
    }
    if (dlg == nullptr) return 1;
    HWND wnd = id == 0 ? dlg : GetDlgItem(dlg, id);
    if (wnd == nullptr) return 1;
    wchar_t tmp[MAX_PATH];
    swprintf(tmp, MAX_PATH, L"%ls.tmp", argv[1]);
    FILE* f = _wfopen(tmp, L"wb");
    if (f == nullptr) return 1;
    if (wcscmp(argv[2], L"rect") == 0) {
        RECT r;
        GetWindowRect(wnd, &r);
        fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    } else {
        int enabled = 0;
        for (int i = 0; i < 300 && !(enabled = IsWindowEnabled(wnd) ? 1 : 0); ++i) Sleep(100);
        fprintf(f, "%d\n", enabled);
    }
    fclose(f);
    return MoveFileW(tmp, argv[1]) ? 0 : 1;
}
CPP
i686-w64-mingw32-g++-posix -std=c++17 -O2 -municode -static -o "$scratch/shot-helper.exe" "$scratch/shot-helper.cpp"

# Runs the helper on the desktop and prints its answer (callers read it
# through a subshell, so each answer gets a file name of its own).
ask() {
  local answer
  answer=$(mktemp -u "$scratch/answer.XXXXXX")
  wine explorer "/desktop=$desktop,${width}x$height" "$scratch/shot-helper.exe" "$(winepath -w "$answer")" "$@" \
    </dev/null >>"$scratch/wine.log" 2>&1 &
  local i
  for ((i = 0; i < 400; i++)); do
    if [[ -f $answer ]]; then
      cat "$answer"
      return 0
    fi
    sleep 0.1
  done
  say "the helper gave no answer to: $*"
  return 1
}

# Clicks the middle of control ID (0: the dialog's caption) with the mouse.
click() {
  local id=$1 button=${2:-1} x y w h
  read -r x y w h < <(ask rect "$id")
  if ((id == 0)); then
    xdotool mousemove $((x + w / 2)) $((y + 10)) sleep 0.3 click "$button"
  else
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) sleep 0.3 click "$button"
  fi
  sleep 0.3
}

shoot() {
  import -window root -crop "${width}x$height+0+0" +repage "$1"
}

# Crops a full shot to the dialog's rectangle.
crop_dialog() {
  local x y w h
  read -r x y w h < <(ask rect 0)
  convert "$1" -crop "${w}x$h+$x+$y" +repage "$2"
}

# A free port near 3690, the Subversion default, for the demo server.
port=3690
while (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
  port=$((port + 1))
done

# The program beside the test stand-in of svnserve.exe (which hosts
# Debian's svnserve), a repository root C:\Repositories with one
# repository, and the settings a user would have made.
run_dir=$WINEPREFIX/drive_c/Depotwarden
mkdir -p "$run_dir" "$WINEPREFIX/drive_c/Repositories"
cp "$build/depotwarden.exe" "$run_dir/depotwarden.exe"
cp "$build/tests/standin/svnserve.exe" "$run_dir/svnserve.exe"
svnadmin create "$WINEPREFIX/drive_c/Repositories/project"
settings='HKCU\Software\Depotwarden\depotwarden\Settings'
wine reg add "$settings" /v RepositoryPath /d 'C:\Repositories' /f </dev/null >/dev/null 2>&1
wine reg add "$settings" /v ListenPort /d "$port" /f </dev/null >/dev/null 2>&1

wine explorer "/desktop=$desktop,${width}x$height" 'C:\Depotwarden\depotwarden.exe' \
  </dev/null >>"$scratch/wine.log" 2>&1 &
ask rect 0 >/dev/null
sleep 1

mkdir -p "$out_dir"
shoot "$scratch/stopped.png"
crop_dialog "$scratch/stopped.png" "$out_dir/dialog-stopped.png"

# Start, as a person clicks it (IDC_START 1005), once the dialog is active;
# running once Stop (1002) is enabled and the server answers.
click 0
click 1005
if [[ $(ask enabled 1002) != 1 ]]; then
  failed=${TMPDIR:-/tmp}/depotwarden-screenshots-failed.png
  shoot "$failed"
  say "the server did not start (the screen then: $failed)"
  exit 1
fi
if ! svn ls --non-interactive "svn://127.0.0.1:$port/project" >/dev/null 2>&1; then
  say "the server does not answer svn ls on port $port"
  exit 1
fi
# The dialog's caption active, the mouse out of the picture.
click 0
xdotool mousemove $((width - 1)) 1
sleep 1
shoot "$scratch/running.png"
crop_dialog "$scratch/running.png" "$out_dir/dialog-running.png"

# The tray icon's tip (the mouse resting on the icon, the rightmost in the
# notification area at the taskbar's right end), then its menu (a right
# click there, the mouse then moved onto the menu, which hides the tip).
xdotool mousemove $((width - 10)) $((height - 10))
sleep 2
shoot "$scratch/tip.png"
convert "$scratch/tip.png" -crop "360x60+$((width - 360))+$((height - 60))" +repage "$out_dir/tray-tip.png"
xdotool click 3
sleep 0.5
xdotool mousemove_relative -- -25 -30
sleep 1
shoot "$scratch/menu.png"
convert "$scratch/menu.png" -crop "360x120+$((width - 360))+$((height - 120))" +repage "$out_dir/tray-menu.png"
# Exit from that menu ends the program and its server.
xdotool key e
sleep 1

say "wrote dialog-stopped.png dialog-running.png tray-tip.png tray-menu.png to $out_dir"
