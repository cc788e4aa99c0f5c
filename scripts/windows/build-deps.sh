#!/usr/bin/env bash
# Builds static 64-bit Windows versions of the libraries Debian's JUCE takes from the system
# (libpng, libjpeg-turbo, FLAC, Ogg, Vorbis; zlib comes ready-made from libz-mingw-w64-dev),
# from Debian's own source packages at the versions installed for the Linux build.
#
# Prints the prefix that holds include/ and lib/ on its last line. The result is cached in
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tavik-windows-deps/<key>
# where the key covers the source versions, the compiler, zlib and this script, so a second run
# with nothing changed builds nothing and needs no network.
#
# The sources are fetched with `apt-get source` under a private apt configuration whose deb-src
# entries are derived from the machine's own Debian sources; the machine's apt setup is left
# untouched.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${TAVIK_JOBS:-$(nproc)}"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tavik-windows-deps"
triplet=x86_64-w64-mingw32
sysroot="/usr/$triplet"

log() { echo "[windows-deps] $*" >&2; }

# The Linux development packages whose sources are cross-built, one per library.
dev_packages=(libpng-dev libjpeg62-turbo-dev libflac-dev libogg-dev libvorbis-dev)

# ---------------------------------------------------------------------------------------------
# Source package names and versions, taken from the installed Linux packages.
declare -A source_version
sources=()
for package in "${dev_packages[@]}"; do
    line="$(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$package" 2>/dev/null || true)"
    if [ -z "$line" ]; then
        echo "error: $package is not installed (scripts/setup.sh installs it)" >&2
        exit 1
    fi
    name="${line%% *}"
    source_version[$name]="${line#* }"
    sources+=("$name")
done

compiler_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix) $($triplet-g++-posix --version | head -n 1)"
zlib_version="$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
key_text="$(for s in "${sources[@]}"; do echo "$s=${source_version[$s]}"; done)
compiler=$compiler_version
zlib=$zlib_version
script=$(sha256sum "$0" "$toolchain" | cut -d' ' -f1 | tr '\n' ' ')"
key="$(echo "$key_text" | sha256sum | cut -c1-16)"
prefix="$cache_root/$key"

if [ -f "$prefix/.complete" ]; then
    log "cached: $prefix"
    echo "$prefix"
    exit 0
fi

log "building into $prefix"
mkdir -p "$cache_root"
work="$(mktemp -d "$cache_root/.build-XXXXXX")"
[ -n "${TAVIK_KEEP_DEPS_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
stage="$work/prefix"
mkdir -p "$stage/include" "$stage/lib"

# ---------------------------------------------------------------------------------------------
# A private apt configuration with deb-src twins of the machine's Debian entries (those whose
# suite is this release or one of its -updates/-security suites).
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
if [ -z "$codename" ]; then
    echo "error: /etc/os-release names no release codename" >&2
    exit 1
fi

apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/preferences.d"
touch "$apt_dir/sources.list"

# One-line sources: "deb [options] uri suite components..."
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
        $1 == "deb" {
            i = 2
            if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
            suite = $(i + 1)
            if (suite == codename || index(suite, codename "-") == 1) {
                sub(/^deb/, "deb-src"); print
            }
        }' "$file" >> "$apt_dir/sources.list.d/derived.list"
done

# deb822 sources: each stanza with Types "deb" becomes a "deb-src" stanza, its other fields
# (including a multi-line Signed-By) kept as they are.
for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
        function flush() {
            if (stanza != "" && isdeb && suiteok && enabled) print stanza "Types: deb-src\n"
            stanza = ""; isdeb = 0; suiteok = 0; enabled = 1
        }
        BEGIN { enabled = 1 }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1; next }
        /^Enabled:/ { if (tolower($2) == "no") enabled = 0 }
        /^Suites:/ {
            for (i = 2; i <= NF; i++)
                if ($i == codename || index($i, codename "-") == 1) suiteok = 1
        }
        { stanza = stanza $0 "\n" }
        END { flush() }' "$file" >> "$apt_dir/sources.list.d/derived.sources"
done

if ! grep -qs . "$apt_dir/sources.list.d/derived.list" "$apt_dir/sources.list.d/derived.sources"; then
    echo "error: found no Debian $codename entries in /etc/apt to derive deb-src entries from" >&2
    exit 1
fi
[ -s "$apt_dir/sources.list.d/derived.list" ] || rm -f "$apt_dir/sources.list.d/derived.list"
[ -s "$apt_dir/sources.list.d/derived.sources" ] || rm -f "$apt_dir/sources.list.d/derived.sources"

apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::Etc::Preferences=$apt_dir/preferences"
    -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
    -o "Acquire::Languages=none"
)
log "fetching source indexes"
apt-get "${apt_options[@]}" -qq update >&2

# The installed version first; when the archive no longer carries it (or a mirror lacks its
# files), the other versions the index offers, newest first.
mkdir -p "$work/src"
fetched=()
for name in "${sources[@]}"; do
    wanted="${source_version[$name]}"
    candidates=("$wanted")
    while read -r version; do
        [ "$version" = "$wanted" ] || candidates+=("$version")
    done < <(apt-cache "${apt_options[@]}" showsrc "$name" 2>/dev/null \
                 | awk -v name="$name" '/^Package:/ { ours = ($2 == name) } ours && /^Version:/ { print $2 }' \
                 | sort -u | sort -V -r)
    got=""
    for version in "${candidates[@]}"; do
        log "fetching $name $version"
        rm -rf "$work/src/$name"
        mkdir -p "$work/src/$name"
        if (cd "$work/src/$name" && apt-get "${apt_options[@]}" -qq source "$name=$version" > /dev/null 2>&1); then
            got="$version"
            break
        fi
    done
    if [ -z "$got" ]; then
        echo "error: could not fetch any source of $name" >&2
        exit 1
    fi
    fetched+=("$name=$got")
done

source_dir() {
    # The unpacked tree of a source package: <name>-<upstream version>
    find "$work/src/$1" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

# ---------------------------------------------------------------------------------------------
# Everything below runs inside the work directory, so no build writes into the caller's tree.
cd "$work"

# zlib, ready-made.
cp "$sysroot/include/zlib.h" "$sysroot/include/zconf.h" "$stage/include/"
cp "$sysroot/lib/libz.a" "$stage/lib/"

export PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig"
export PKG_CONFIG_PATH=""

cmake_build() {
    local name="$1"; shift
    local src
    src="$(source_dir "$name")"
    log "building $name"
    cmake -S "$src" -B "$work/build/$name" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DTAVIK_WINDOWS_DEPS_PREFIX="$stage" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$stage" \
        -DCMAKE_PREFIX_PATH="$stage" \
        -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_TESTING=OFF \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        "$@" > "$work/$name-configure.log" 2>&1 || { cat "$work/$name-configure.log" >&2; return 1; }
    cmake --build "$work/build/$name" --parallel "$jobs" > "$work/$name-build.log" 2>&1 \
        || { tail -n 60 "$work/$name-build.log" >&2; return 1; }
    cmake --install "$work/build/$name" > /dev/null
}

cmake_build libogg -DINSTALL_DOCS=OFF
cmake_build libvorbis -DOGG_ROOT="$stage" -DOGG_INCLUDE_DIR="$stage/include" -DOGG_LIBRARY="$stage/lib/libogg.a"
cmake_build flac \
    -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
cmake_build libpng1.6 \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR="$stage/include" -DZLIB_LIBRARY="$stage/lib/libz.a"
cmake_build libjpeg-turbo \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DCMAKE_INSTALL_INCLUDEDIR="$stage/include" -DCMAKE_INSTALL_LIBDIR="$stage/lib" -DCMAKE_INSTALL_BINDIR="$stage/bin"

# JUCE defines JPEG_INTERNALS before including jpeglib.h, which then reads jpegint.h; Debian
# installs that header too, so do the same.
cp "$(source_dir libjpeg-turbo)/jpegint.h" "$stage/include/"

# libjpeg-turbo's Windows jconfig.h leaves out its `boolean` typedef when <windows.h> (through
# rpcndr.h) came first, but JUCE declares the JPEG library inside a namespace of its own and
# needs the typedef there. Repeating the same typedef is harmless, so make it unconditional.
jconfig="$stage/include/jconfig.h"
if grep -q '__RPCNDR_H__' "$jconfig"; then
    awk '
        /^#ifndef __RPCNDR_H__/ { skipping = 1; next }
        skipping && /^#endif/ { skipping = 0; next }
        { print }' "$jconfig" > "$jconfig.new"
    mv "$jconfig.new" "$jconfig"
fi
grep -q 'typedef unsigned char boolean' "$jconfig" || {
    echo "error: $jconfig has no boolean typedef after the fix-up" >&2; exit 1; }

for library in libz.a libpng16.a libjpeg.a libFLAC.a libogg.a libvorbis.a libvorbisfile.a libvorbisenc.a; do
    [ -f "$stage/lib/$library" ] || { echo "error: $library was not built" >&2; exit 1; }
done

{ echo "$key_text"; echo "fetched: ${fetched[*]}"; } > "$stage/.key"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
# Builds for other versions are of no further use.
find "$cache_root" -mindepth 1 -maxdepth 1 -type d -regextype posix-extended \
    -regex '.*/[0-9a-f]{16}' ! -name "$key" -exec rm -rf {} +
log "done: $prefix"
echo "$prefix"
