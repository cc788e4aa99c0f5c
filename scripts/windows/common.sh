# Shared by the Windows scripts: paths, prerequisites and the Windows build itself.
# (Sourced, not run.)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
jobs="${TAVIK_JOBS:-$(nproc)}"
win_build="${TAVIK_WINDOWS_BUILD_DIR:-$root/build-win}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# Installs what the Windows cross build and its Wine tests need (Debian 12, as root or with
# sudo). Does nothing when everything is there.
windows_prerequisites() {
    local packages=(
        cmake ninja-build pkg-config ccache dpkg-dev xz-utils
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        libz-mingw-w64-dev wine64
        juce-modules-source
        libpng-dev libjpeg62-turbo-dev libflac-dev libogg-dev libvorbis-dev
    )
    local missing=() package
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds the Windows plug-in, standalone and host tests into $win_build.
# Extra arguments go to the CMake configure step.
windows_build() {
    local prefix
    prefix="$(bash "$root/scripts/windows/build-deps.sh" | tail -n 1)"

    # JUCE's VST3 post-build step marks the icon files with Windows' `attrib` when the plug-in
    # has an icon; a cross build has no such command and nothing to mark.
    export PATH="$root/scripts/windows/shims:$PATH"

    cmake -S "$root" -B "$win_build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DTAVIK_WINDOWS_DEPS_PREFIX="$prefix" \
        "$@"
    cmake --build "$win_build" --parallel "$jobs"
}

windows_bundle="TavikHandpan_artefacts/Release/VST3/Tavik Handpan.vst3"
