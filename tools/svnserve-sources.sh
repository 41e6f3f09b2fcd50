#!/usr/bin/env bash
# What tools/setup-debian.sh and tools/build-svnserve.sh share about the
# sources of the Windows Subversion server: Debian's source packages, kept in
# a cache outside the build folder so that a clean build needs no download.
# Source it; it defines
#   svn_cache          ${DEPOTWARDEN_CACHE:-${XDG_CACHE_HOME:-~/.cache}/depotwarden}
#   svn_source_dir     $svn_cache/sources: the downloaded .dsc files and tarballs
#   svn_source_pkgs    the source packages
#   svn_sources_download
#                      downloads the version the package lists offer of each
#                      package that the cache lacks (no root needed, once the
#                      deb-src entry exists) and writes $svn_source_dir/versions,
#                      "PACKAGE VERSION DSC" a line

svn_cache=${DEPOTWARDEN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/depotwarden}
svn_source_dir=$svn_cache/sources
svn_source_pkgs=(subversion apr apr-util expat sqlite3)

_svn_say() {
  echo "svnserve-sources: $*" >&2
}

# "PACKAGE VERSION" for the newest version of each source package that the
# package lists offer (one apt-cache call: each takes a while).
_svn_offered_versions() {
  apt-cache showsrc --only-source "$@" 2>/dev/null |
    awk '/^Package: / { p = $2 } /^Version: / { print p, $2 }' |
    sort -k1,1 -k2,2Vr | sort -u -k1,1
}

# A .dsc file name: the version without its epoch.
_svn_dsc_name() {
  echo "${1}_${2#*:}.dsc"
}

svn_sources_download() {
  local pkg version dsc lines=() rc=0 offered
  mkdir -p "$svn_source_dir" || return 1
  offered=$(_svn_offered_versions "${svn_source_pkgs[@]}")
  for pkg in "${svn_source_pkgs[@]}"; do
    version=$(awk -v p="$pkg" '$1 == p { print $2 }' <<<"$offered")
    if [[ -z $version ]]; then
      # No source lists (yet): keep what the cache has.
      dsc=$(cd "$svn_source_dir" && ls -1 "${pkg}"_*.dsc 2>/dev/null | sort -V -r | head -n 1)
      if [[ -z $dsc ]]; then
        _svn_say "no source package $pkg known to apt and none in $svn_source_dir; run tools/setup-debian.sh"
        return 1
      fi
      version=${dsc#"${pkg}"_}
      version=${version%.dsc}
    fi
    dsc=$(_svn_dsc_name "$pkg" "$version")
    if [[ ! -f $svn_source_dir/$dsc ]]; then
      _svn_say "downloading the source package $pkg $version into $svn_source_dir"
      # Into a folder of its own first, so that an interrupted download
      # leaves no half file behind under the final name.
      local part=$svn_source_dir/.download-$pkg
      rm -rf -- "$part" && mkdir -p "$part" || return 1
      if ! (cd "$part" && apt-get source -q --download-only "$pkg=$version" </dev/null >"$part.log" 2>&1); then
        cat "$part.log" >&2
        _svn_say "apt-get source $pkg=$version failed"
        rc=1
        continue
      fi
      mv -f "$part"/* "$svn_source_dir"/ && rm -rf -- "$part" "$part.log" || return 1
    fi
    lines+=("$pkg $version $dsc")
  done
  ((rc == 0)) || return 1
  printf '%s\n' "${lines[@]}" >"$svn_source_dir/versions.tmp" &&
    mv -f "$svn_source_dir/versions.tmp" "$svn_source_dir/versions"
}
