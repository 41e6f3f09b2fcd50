#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Depotwarden needs:
# the MinGW-w64 cross compiler, 32-bit Wine, Xvfb, Subversion, CMake and
# GoogleTest, plus the tools for screenshots, installers and signing.
# Does nothing when every package is already installed. Runs apt as root,
# through sudo when the caller is not root.
set -euo pipefail

packages=(
  wine wine32:i386 wine64
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  xvfb xauth x11-utils
  subversion
  cmake make googletest
  imagemagick nsis osslsigncode zip openssl xdotool
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  if [[ $status != ii* ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup-debian: installing ${missing[*]}" >&2

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup-debian: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# wine32 comes from the i386 half of the archive.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${packages[@]}" </dev/null
