#!/usr/bin/env bash
# Makes the README's screenshots from the real program under Wine: the
# dialog stopped, the dialog with the server running, and the tray icon's
# tip and menu, on a Wine desktop with a taskbar and notification area
# (`wine explorer /desktop=...`) on a private Xvfb display, in a temporary
# prefix; once at 100 % (96 DPI) and once at 150 % (144 DPI, Wine's
# LogPixels under HKCU\Control Panel\Desktop, read when a program starts).
# Writes PNG files into docs/ (or the folder given):
#   dialog-stopped.png  dialog-running.png  backups.png  tray-tip.png  tray-menu.png
#   dialog-stopped-150.png  dialog-running-150.png  backups-150.png  tray-tip-150.png
#   tray-menu-150.png
# and, for a look at the About box, depotwarden-about.png and
# depotwarden-about-150.png into $TMPDIR (default /tmp). The program is driven with real mouse clicks (xdotool);
# a small helper running on the same Wine desktop tells where the controls
# are.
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
# The scale of the set being made, in percent.
scale=100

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
// shot-helper OUTFILE rect ID | enabled ID | syscommand ID | command ID | box CAPTION
// Waits (at most 30 s) for the visible dialog "Depotwarden", then writes to
// OUTFILE the screen rectangle "x y w h" of control ID (0: the dialog), or
// 1 once control ID is enabled (0 when it stays disabled), or posts the
// system command ID (or the command ID) to the dialog and writes 1, or writes the rectangle of
// the visible dialog box captioned CAPTION once it shows.
#include <windows.h>
#include <cstdio>
#include <cwchar>
#include <string>

// The answer goes to a temporary file first, so that the script never reads
// half of one.
int Answer(const wchar_t* path, const char* text)
{
    wchar_t tmp[MAX_PATH];
    swprintf(tmp, MAX_PATH, L"%ls.tmp", path);
    FILE* f = _wfopen(tmp, L"wb");
    if (f == nullptr) return 1;
    fputs(text, f);
    fclose(f);
    return MoveFileW(tmp, path) ? 0 : 1;
}

HWND WaitForDialog(const wchar_t* caption)
{
    for (int i = 0; i < 300; ++i) {
        HWND dlg = FindWindowW(L"#32770", caption);
        if (dlg != nullptr && IsWindowVisible(dlg)) return dlg;
        Sleep(100);
    }
    return nullptr;
}

int AnswerRect(const wchar_t* path, HWND wnd)
{
    RECT r;
    GetWindowRect(wnd, &r);
    char text[64];
    snprintf(text, sizeof text, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return Answer(path, text);
}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) return 2;
    const std::wstring what = argv[2];
    if (what == L"box") {
        HWND box = WaitForDialog(argv[3]);
        return box != nullptr ? AnswerRect(argv[1], box) : 1;
    }
    const int id = _wtoi(argv[3]);
    HWND dlg = WaitForDialog(L"Depotwarden");
    if (dlg == nullptr) return 1;
    if (what == L"syscommand") {
        PostMessageW(dlg, WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
        return Answer(argv[1], "1\n");
    }
    if (what == L"command") {
        PostMessageW(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0);
        return Answer(argv[1], "1\n");
    }
    HWND wnd = id == 0 ? dlg : GetDlgItem(dlg, id);
    if (wnd == nullptr) return 1;
    if (what == L"rect") return AnswerRect(argv[1], wnd);
    int enabled = 0;
    for (int i = 0; i < 300 && !(enabled = IsWindowEnabled(wnd) ? 1 : 0); ++i) Sleep(100);
    return Answer(argv[1], enabled ? "1\n" : "0\n");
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
    xdotool mousemove $((x + w / 2)) $((y + 10 * scale / 100)) sleep 0.3 click "$button"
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
# The backups: a folder on a drive E: of its own, a daily time, and one run
# made, so that the dialog shows its last run.
cp "$build/svnserve/svnadmin.exe" "$run_dir/svnadmin.exe"
mkdir -p "$scratch/backup-drive"
ln -sfn "$scratch/backup-drive" "$WINEPREFIX/dosdevices/e:"
backup='HKCU\Software\Depotwarden\depotwarden\Backup'
wine reg add "$backup" /v Destination /d 'E:\Backups' /f </dev/null >/dev/null 2>&1
wine reg add "$backup" /v Time /d '02:00' /f </dev/null >/dev/null 2>&1
wine 'C:\Depotwarden\depotwarden.exe' --backup </dev/null >>"$scratch/wine.log" 2>&1 || say "the backup run for the pictures failed"

# One set of pictures at a scale in percent; the file names get SUFFIX.
# The desktop and the program start afresh, so that both read the DPI.
shoot_set() {
  scale=$1
  local suffix=$2 dpi=$((96 * $1 / 100)) tip_w tip_h menu_h x y w h
  WINEPREFIX=$WINEPREFIX wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$WINEPREFIX timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1

  wine explorer "/desktop=$desktop,${width}x$height" 'C:\Depotwarden\depotwarden.exe' \
    </dev/null >>"$scratch/wine.log" 2>&1 &
  ask rect 0 >/dev/null
  sleep 1

  shoot "$scratch/stopped$suffix.png"
  crop_dialog "$scratch/stopped$suffix.png" "$out_dir/dialog-stopped$suffix.png"

  # Start, as a person clicks it (IDC_START 1005), once the dialog is
  # active; running once Stop (1002) is enabled and the server answers.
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
  shoot "$scratch/running$suffix.png"
  crop_dialog "$scratch/running$suffix.png" "$out_dir/dialog-running$suffix.png"

  # The About box, from the system menu (IDM_ABOUTBOX 0x10), for a look.
  ask syscommand 16 >/dev/null
  read -r x y w h < <(ask box "About Depotwarden")
  sleep 1
  shoot "$scratch/about.png"
  convert "$scratch/about.png" -crop "${w}x$h+$x+$y" +repage "${TMPDIR:-/tmp}/depotwarden-about$suffix.png"
  xdotool key Return
  sleep 0.5

  # The backups' dialog, from the tray menu's "Backups..." (ID_TRAY_BACKUPS).
  ask command 32820 >/dev/null
  read -r x y w h < <(ask box "Backups")
  sleep 1
  shoot "$scratch/backups$suffix.png"
  convert "$scratch/backups$suffix.png" -crop "${w}x$h+$x+$y" +repage "$out_dir/backups$suffix.png"
  xdotool key Escape
  sleep 0.5

  # The tray icon's tip (the mouse resting on the icon, the rightmost in the
  # notification area at the taskbar's right end), then its menu (a right
  # click there, the mouse then moved onto the menu, which hides the tip).
  tip_w=$((360 * scale / 100))
  tip_h=$((60 * scale / 100))
  menu_h=$((120 * scale / 100))
  xdotool mousemove $((width - 10 * scale / 100)) $((height - 10 * scale / 100))
  sleep 2
  shoot "$scratch/tip$suffix.png"
  convert "$scratch/tip$suffix.png" -crop "${tip_w}x$tip_h+$((width - tip_w))+$((height - tip_h))" +repage \
    "$out_dir/tray-tip$suffix.png"
  xdotool click 3
  sleep 0.5
  xdotool mousemove_relative -- $((-25 * scale / 100)) $((-30 * scale / 100))
  sleep 1
  shoot "$scratch/menu$suffix.png"
  convert "$scratch/menu$suffix.png" -crop "${tip_w}x$menu_h+$((width - tip_w))+$((height - menu_h))" +repage \
    "$out_dir/tray-menu$suffix.png"
  # Exit from that menu ends the program and its server.
  xdotool key e
  sleep 1
}

mkdir -p "$out_dir"
shoot_set 100 ""
shoot_set 150 -150

say "wrote dialog-stopped, dialog-running, backups, tray-tip and tray-menu (.png and -150.png) to $out_dir"
say "the About box: ${TMPDIR:-/tmp}/depotwarden-about.png and depotwarden-about-150.png"
