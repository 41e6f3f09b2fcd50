#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Depotwarden needs:
# the MinGW-w64 cross compiler, 32-bit Wine, Xvfb, Subversion, CMake and
# GoogleTest, the tools for screenshots, installers and signing, and what
# building the Windows Subversion server needs (a native C compiler and tclsh
# for SQLite's amalgamation, zlib for MinGW) and what Subversion's own tests
# need (libsvn-dev, python3). It also enables Debian's source
# packages (a deb-src entry beside the deb one) and downloads the sources of
# the Windows server (tools/build-svnserve.sh builds it) into the source
# cache, ${DEPOTWARDEN_CACHE:-${XDG_CACHE_HOME:-~/.cache}/depotwarden}/sources.
# Does nothing that is already done; runs apt as root, through sudo when the
# caller is not root, and never reads standard input.
set -euo pipefail
exec </dev/null

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/svnserve-sources.sh
. "$here/svnserve-sources.sh"

packages=(
  wine wine32:i386 wine64
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  xvfb xauth x11-utils
  subversion
  cmake make googletest
  imagemagick nsis osslsigncode zip openssl xdotool
  # The Windows Subversion server (tools/build-svnserve.sh).
  gcc libc6-dev tcl libz-mingw-w64-dev dpkg-dev patch xz-utils bzip2 ca-certificates
  # Subversion's own tests (tools/svn-testsuite.sh): their helpers are built
  # against Debian's libsvn.
  libsvn-dev pkg-config python3
)

say() {
  echo "setup-debian: $*" >&2
}

as_root=()
need_root() {
  if [[ $(id -u) -eq 0 ]]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo -n)
  else
    say "$1, and neither root nor sudo is available"
    exit 1
  fi
}

# apt waits for a lock another apt holds instead of failing at once.
apt_root() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -q -o DPkg::Lock::Timeout=600 "$@" </dev/null
}

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  if [[ $status != ii* ]]; then
    missing+=("$pkg")
  fi
done

# The deb-src entry: the first deb entry of Debian's main archive for
# bookworm gives the URIs and the key; without one, Debian's own mirror.
src_list=/etc/apt/sources.list.d/depotwarden-src.sources

# Prints "URIS|SIGNED-BY" of the archive's deb entry, from the deb822 files
# and the one-line lists.
debian_archive_entry() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f && $f != "$src_list" ]] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && suites ~ /(^| )bookworm( |$)/ && comps ~ /(^| )main( |$)/ && uris != "" && !enabled_no) {
          print uris "|" signed; found = 1; exit
        }
        types = suites = comps = uris = signed = ""; enabled_no = 0
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:"      { $1 = ""; types = substr($0, 2) }
      tolower($1) == "uris:"       { $1 = ""; uris = substr($0, 2) }
      tolower($1) == "suites:"     { $1 = ""; suites = substr($0, 2) }
      tolower($1) == "components:" { $1 = ""; comps = substr($0, 2) }
      tolower($1) == "signed-by:"  { $1 = ""; signed = substr($0, 2) }
      tolower($1) == "enabled:" && tolower($2) == "no" { enabled_no = 1 }
      END { if (!found) flush() }
    ' "$f" | head -n 1 | grep . && return 0
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    awk '
      $1 == "deb" {
        signed = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            o = $i; gsub(/[\[\]]/, "", o)
            if (o ~ /^signed-by=/) { sub(/^signed-by=/, "", o); signed = o }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        uri = $i; suite = $(i + 1)
        if (suite == "bookworm") {
          for (j = i + 2; j <= NF; j++) if ($j == "main") { print uri "|" signed; exit }
        }
      }' "$f" | head -n 1 | grep . && return 0
  done
  return 1
}

# True when a deb-src entry exists: ours, or one of bookworm's main
# component written by hand. (apt-get indextargets would tell exactly, but
# takes a second, and this runs before every build.)
have_deb_src() {
  [[ -f $src_list ]] && return 0
  grep -Eqs '^[[:space:]]*deb-src[[:space:]].*[[:space:]]bookworm[[:space:]].*main' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk 'BEGIN { RS = "" } /Types:[^\n]*deb-src/ && /Suites:[^\n]*bookworm( |\n|$)/ && /Components:[^\n]*main/ { found = 1 }
         END { exit !found }' "$f" && return 0
  done
  return 1
}

# True when the source index of bookworm's main component has been downloaded.
have_src_index() {
  compgen -G '/var/lib/apt/lists/*_dists_bookworm_main_source_Sources*' >/dev/null
}

need_update=0
if ! have_deb_src; then
  need_root "the deb-src entry for Debian's source packages is missing"
  entry=$(debian_archive_entry || true)
  uris=${entry%%|*}
  signed=${entry#*|}
  if [[ -z $entry ]]; then
    uris=http://deb.debian.org/debian
    signed=/usr/share/keyrings/debian-archive-keyring.gpg
  fi
  say "adding the deb-src entry $src_list ($uris bookworm main)"
  {
    echo "# Debian's source packages, for tools/build-svnserve.sh (written by tools/setup-debian.sh)."
    echo "Types: deb-src"
    echo "URIs: $uris"
    echo "Suites: bookworm"
    echo "Components: main"
    if [[ -n $signed ]]; then
      echo "Signed-By: $signed"
    fi
  } | "${as_root[@]}" tee "$src_list.tmp" >/dev/null
  "${as_root[@]}" mv -f "$src_list.tmp" "$src_list"
  need_update=1
elif ! have_src_index; then
  need_update=1
fi

if ((${#missing[@]} > 0)); then
  need_root "missing packages (${missing[*]})"
  say "installing ${missing[*]}"
  # wine32 comes from the i386 half of the archive.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
  fi
  need_update=1
fi

if ((need_update)); then
  need_root "the package lists must be updated"
  apt_root update
fi
if ((${#missing[@]} > 0)); then
  apt_root install -y --no-install-recommends "${missing[@]}"
fi

# The server's sources, as the calling user (no root needed): only what the
# cache lacks is downloaded.
svn_sources_download
