#!/usr/bin/env bash
# Builds the Windows Subversion server that ships beside Depotwarden:
# static 32-bit svnserve.exe and svnadmin.exe (Apache Subversion, with APR,
# APR-util, expat, SQLite and zlib linked in) that import only Windows' own
# DLLs, cross-compiled with MinGW-w64 from Debian 12's source packages, and the
# licences and notices of those components.
#
#   tools/build-svnserve.sh [--out DIR] [--force]
#
# The sources come from the cache that tools/setup-debian.sh fills (see
# tools/svnserve-sources.sh); Debian's security patches named in
# third_party/patches/<package>/debian.series and our own fixes,
# third_party/patches/<package>/NNNN-*.patch, are applied to them.
#
# A build is kept in $cache/svnserve/<stamp>, where the stamp is a hash of
# everything the result depends on: the source packages' versions and .dsc
# files, the patches, this script and the compiler's version. While they stay
# the same, the kept result is reused (a rebuild of the program, or a new
# build folder, costs a copy). --force builds again. --out DIR copies the
# result into DIR (files that did not change keep their time):
#   DIR/svnserve.exe  DIR/svnadmin.exe  DIR/licenses/  DIR/svn-version.txt
# SVNSERVE_JOBS sets make's job count (default: the number of processors, at
# most 8).
set -euo pipefail
exec </dev/null

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
# shellcheck source=tools/svnserve-sources.sh
. "$here/svnserve-sources.sh"

out=""
force=0
while (($# > 0)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    --force) force=1; shift ;;
    *) echo "usage: $0 [--out DIR] [--force]" >&2; exit 2 ;;
  esac
done

say() {
  echo "build-svnserve: $*" >&2
}

# Run from a build (CMake's make), make's own settings would reach the
# nested builds: they get theirs from here.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES

host=i686-w64-mingw32
cc=$host-gcc-posix
strip=$host-strip
patches=$root/third_party/patches
shim_include=$root/third_party/svnserve-include
jobs=${SVNSERVE_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8

for tool in "$cc" "$strip" gcc tclsh cmake make patch dpkg-source sha256sum flock; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    say "$tool is missing; tools/setup-debian.sh installs what the build needs"
    exit 1
  fi
done
zlib_version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null || true)
if [[ -z $zlib_version || ! -f /usr/$host/include/zlib.h ]]; then
  say "zlib for MinGW-w64 (libz-mingw-w64-dev) is missing; tools/setup-debian.sh installs it"
  exit 1
fi

if [[ ! -f $svn_source_dir/versions ]]; then
  svn_sources_download
fi
declare -A version dsc
while read -r pkg ver file; do
  [[ -n $pkg ]] || continue
  version[$pkg]=$ver
  dsc[$pkg]=$svn_source_dir/$file
done <"$svn_source_dir/versions"
for pkg in "${svn_source_pkgs[@]}"; do
  if [[ -z ${dsc[$pkg]:-} || ! -f ${dsc[$pkg]} ]]; then
    say "the source package $pkg is not in $svn_source_dir; run tools/setup-debian.sh"
    exit 1
  fi
done

# The stamp: what goes in decides what comes out.
stamp=$(
  {
    for pkg in "${svn_source_pkgs[@]}"; do
      echo "$pkg ${version[$pkg]}"
      sha256sum <"${dsc[$pkg]}"
    done
    echo "zlib $zlib_version"
    "$cc" --version | head -n 1
    (cd "$root" && find third_party/patches third_party/svnserve-include -type f | LC_ALL=C sort |
      while read -r f; do echo "$f"; sha256sum <"$f"; done)
    sha256sum <"$here/build-svnserve.sh"
    sha256sum <"$here/svnserve-sources.sh"
  } | sha256sum | cut -c1-16
)
results=$svn_cache/svnserve
result=$results/$stamp

copy_out() {
  [[ -n $out ]] || return 0
  mkdir -p "$out"
  # Only what changed, so that what depends on the files is not redone.
  (cd "$result" && find . -type f ! -name '.*') | while read -r f; do
    mkdir -p "$out/$(dirname "$f")"
    if ! cmp -s "$result/$f" "$out/$f"; then
      cp -f "$result/$f" "$out/$f.tmp"
      mv -f "$out/$f.tmp" "$out/$f"
    fi
  done
}

mkdir -p "$results"
exec 9>"$results/.lock"
if ! flock -w 3600 9; then
  say "another build of the server holds $results/.lock"
  exit 1
fi
if ((force == 0)) && [[ -f $result/.complete ]]; then
  copy_out
  exit 0
fi

say "building svnserve.exe and svnadmin.exe (subversion ${version[subversion]}, apr ${version[apr]}," \
  "apr-util ${version[apr-util]}, expat ${version[expat]}, sqlite3 ${version[sqlite3]}, zlib $zlib_version)" \
  "with $jobs jobs; this takes a minute or two, once"
started=$SECONDS
work=$results/work-$stamp
rm -rf -- "$work"
mkdir -p "$work"/{src,build,logs}
prefix=$work/prefix
log_dir=$work/logs

# Runs a step with its output in a log; on failure shows the log's end.
step() {
  local name=$1
  shift
  local rc=0
  # A subshell outside any condition, so that errexit holds in it.
  set +e
  (
    set -e
    "$@"
  ) >"$log_dir/$name.log" 2>&1
  rc=$?
  set -e
  if ((rc != 0)); then
    say "step '$name' failed; the end of $log_dir/$name.log:"
    tail -n 40 "$log_dir/$name.log" >&2
    say "the build folder $work is kept for a look"
    exit 1
  fi
}

# Unpacks source package $1 without Debian's patches, then applies those of
# its debian.series and our own.
unpack() {
  local pkg=$1 dir=$work/src/$1 p
  dpkg-source --skip-patches -x "${dsc[$pkg]}" "$dir"
  if [[ -f $patches/$pkg/debian.series ]]; then
    while read -r p; do
      p=${p%%#*}
      p=${p//[[:space:]]/}
      [[ -n $p ]] || continue
      echo "Debian's $p"
      patch -d "$dir" -p1 -N --no-backup-if-mismatch <"$dir/debian/patches/$p"
    done <"$patches/$pkg/debian.series"
  fi
  for p in "$patches/$pkg"/[0-9]*.patch; do
    [[ -f $p ]] || continue
    echo "our $(basename "$p")"
    patch -d "$dir" -p1 -N --no-backup-if-mismatch <"$p"
  done
}

for pkg in "${svn_source_pkgs[@]}"; do
  step "unpack-$pkg" unpack "$pkg"
done

# Windows Vista's API level for every piece (APR asks for it, and Subversion
# takes it from APR's headers).
win_defs="-D_WIN32_WINNT=0x0600 -DWINVER=0x0600"
cross_env=(CC="$cc" AR="$host-ar" RANLIB="$host-ranlib" STRIP="$strip")

# SQLite: Debian's source has no amalgamation; a native configure generates
# it (with tclsh). Subversion compiles sqlite3.c into itself.
sqlite_native=$work/build/sqlite-native
amalgamation=$work/build/sqlite-amalgamation
build_sqlite() {
  mkdir -p "$sqlite_native" "$amalgamation"
  cd "$sqlite_native"
  "$work/src/sqlite3/configure" --disable-tcl --disable-readline
  make -j"$jobs" sqlite3.c
  cp sqlite3.c sqlite3.h "$amalgamation/"
  cp "$work/src/sqlite3/src/sqlite3ext.h" "$amalgamation/"
}
step sqlite build_sqlite

# expat with CMake, static.
build_expat() {
  cmake -S "$work/src/expat/expat" -B "$work/build/expat" \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686 \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_RC_COMPILER="$host-windres" \
    -DCMAKE_FIND_ROOT_PATH=/usr/$host \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$win_defs" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF \
    -DEXPAT_BUILD_PKGCONFIG=OFF
  cmake --build "$work/build/expat" -j"$jobs"
  cmake --install "$work/build/expat"
}
step expat build_expat

# APR. The cache variable skips a run test (robust process-shared mutexes)
# that a cross configure cannot run; Windows uses its own mutexes anyway.
build_apr() {
  cd "$work/src/apr"
  ./configure --host=$host --build="$(gcc -dumpmachine)" --prefix="$prefix" \
    --disable-shared --enable-static \
    "${cross_env[@]}" CPPFLAGS="$win_defs" CFLAGS="-O2" \
    apr_cv_mutex_robust_shared=no
  make -j"$jobs"
  make install
}
step apr build_apr

build_apr_util() {
  cd "$work/src/apr-util"
  ./configure --host=$host --build="$(gcc -dumpmachine)" --prefix="$prefix" \
    --with-apr="$prefix" --with-expat="$prefix" --with-dbm=sdbm \
    --without-crypto --without-openssl --without-nss --without-commoncrypto \
    --without-ldap --without-gdbm --without-ndbm --without-berkeley-db \
    --without-pgsql --without-mysql --without-sqlite2 --without-sqlite3 \
    --without-oracle --without-freetds --without-odbc --without-iconv \
    "${cross_env[@]}" CPPFLAGS="$win_defs -DXML_STATIC" CFLAGS="-O2"
  make -j"$jobs"
  make install
}
step apr-util build_apr_util

# Subversion: only the two programs. The libraries that Subversion's
# build.conf lists for MSVC alone are given by hand, and APR-util's static
# declarations too (apu-1-config does not export them). Extra preprocessor
# flags go through EXTRA_CPPFLAGS: CPPFLAGS on make's command line would drop
# those that apr-1-config gave configure.
svn_build=$work/build/subversion
build_subversion() {
  mkdir -p "$svn_build"
  cd "$svn_build"
  "$work/src/subversion/configure" --host=$host --build="$(gcc -dumpmachine)" \
    --prefix="$prefix" --enable-all-static --disable-shared \
    --with-apr="$prefix/bin/apr-1-config" --with-apr-util="$prefix/bin/apu-1-config" \
    --with-sqlite="$amalgamation/sqlite3.c" \
    --with-zlib=/usr/$host \
    --with-expat="$prefix/include:$prefix/lib:expat" \
    --with-lz4=internal --with-utf8proc=internal \
    --without-serf --without-sasl --without-berkeley-db --without-apxs \
    --without-gpg-agent --without-gnome-keyring --without-kwallet \
    --without-libmagic --without-swig --disable-javahl --disable-nls \
    "${cross_env[@]}" \
    CPPFLAGS="$win_defs -I$shim_include -DAPU_DECLARE_STATIC -DXML_STATIC" CFLAGS="-O2" \
    LIBS="-lole32 -luuid -lcrypt32 -lversion -lshfolder -lshell32 -ladvapi32 -lws2_32 -lrpcrt4 -lmswsock"
  make mkdir-init
  make -j"$jobs" svnserve svnadmin
}
step subversion build_subversion

staging=$results/staging-$stamp
rm -rf -- "$staging"
mkdir -p "$staging/licenses"
for prog in svnserve svnadmin; do
  exe=$(find "$svn_build/subversion/$prog" -name "$prog.exe" -type f | sort | tail -n 1)
  if [[ -z $exe ]]; then
    say "the build made no $prog.exe"
    exit 1
  fi
  "$strip" -o "$staging/$prog.exe" "$exe"
done

# The version the programs report, e.g. 1.14.2.
svn_version=$(sed -n 's/^#define SVN_VER_MAJOR *\([0-9]*\).*/\1/p; s/^#define SVN_VER_MINOR *\([0-9]*\).*/\1/p; s/^#define SVN_VER_PATCH *\([0-9]*\).*/\1/p' \
  "$work/src/subversion/subversion/include/svn_version.h" | paste -sd.)
printf '%s\n' "$svn_version" >"$staging/svn-version.txt"

# Licences and notices, with Windows line ends, from the sources they came
# with (zlib: Debian's copyright file of the MinGW package).
lic() {
  sed 's/\r$//; s/$/\r/' "$1" >"$staging/licenses/$2"
}
src=$work/src
lic "$src/subversion/LICENSE" Subversion-LICENSE.txt
lic "$src/subversion/NOTICE" Subversion-NOTICE.txt
lic "$src/apr/LICENSE" APR-LICENSE.txt
lic "$src/apr/NOTICE" APR-NOTICE.txt
lic "$src/apr-util/LICENSE" APR-util-LICENSE.txt
lic "$src/apr-util/NOTICE" APR-util-NOTICE.txt
lic "$src/expat/expat/COPYING" expat-COPYING.txt
lic /usr/share/doc/libz-mingw-w64-dev/copyright zlib-copyright.txt
lic "$src/sqlite3/debian/copyright" SQLite-copyright.txt
sqlite_version=${version[sqlite3]%%-*}
{
  echo "Third-party components of svnserve.exe and svnadmin.exe"
  echo "========================================================"
  echo
  echo "Depotwarden ships svnserve.exe and svnadmin.exe, built from Debian 12's"
  echo "source packages with MinGW-w64. Each is one file with these components"
  echo "linked in; their licences and notices are in this folder."
  echo
  echo "Apache Subversion ${version[subversion]}   Apache License 2.0: Subversion-LICENSE.txt, Subversion-NOTICE.txt"
  echo "  (with the LZ4 and utf8proc code that Subversion bundles; their terms are"
  echo "  at the end of Subversion-LICENSE.txt)"
  echo "Apache Portable Runtime (APR) ${version[apr]}   Apache License 2.0: APR-LICENSE.txt, APR-NOTICE.txt"
  echo "APR-util ${version[apr-util]}   Apache License 2.0: APR-util-LICENSE.txt, APR-util-NOTICE.txt"
  echo "expat ${version[expat]}   MIT licence: expat-COPYING.txt"
  echo "zlib $zlib_version   zlib licence: zlib-copyright.txt"
  echo "SQLite ${version[sqlite3]}   public domain: the authors of SQLite dedicate its code to"
  echo "  the public domain (SQLite-copyright.txt, Debian's record of it)."
  echo
  echo "SQLite $sqlite_version is in the public domain. No licence is needed to use,"
  echo "copy, modify or distribute it."
} | sed 's/$/\r/' >"$staging/licenses/README.txt"

touch "$staging/.complete"
rm -rf -- "$result"
mv "$staging" "$result"
rm -rf -- "$work"
say "built Subversion $svn_version in $((SECONDS - started)) s; kept in $result"
copy_out
