# Sourced by scripts/windows and scripts/test: the Windows build's toolchain
# and libraries. SDL2 and FreeType are cross-compiled with Debian's mingw-w64
# from Debian's own source packages (the same versions as the desktop build's
# -dev packages) into a cache outside the build tree, keyed by version; a
# second run finds them there.
#
#   windows_deps    sets WIN_SDL2_PREFIX and WIN_FREETYPE_PREFIX
#                   (needs . scripts/deps.sh and . scripts/web-deps.sh first)

# nsis: makensis for the installer; imagemagick: the .ico; zip: the archive;
# fonttools: pyftsubset, which cuts the fonts down; osslsigncode: signing
# when a certificate is given (scripts/windows-sign.sh). NOTICES.txt quotes the
# copyright files of libsdl2-dev, libfreetype-dev, fonts-dejavu-core,
# gcc-mingw-w64-base and mingw-w64-common (tools/notices.py).
WINDOWS_PACKAGES=(mingw-w64 g++-mingw-w64-x86-64-posix dpkg-dev libsdl2-dev libfreetype-dev fonts-dejavu-core fonttools nsis imagemagick zip osslsigncode)
# Wine runs the exe in the tests; sox reads the disk audio driver's output.
# openssl makes the signing test's throwaway certificate.
WINDOWS_TEST_PACKAGES=(wine wine64 xvfb xauth xdotool imagemagick x11-utils sox unzip openssl osslsigncode)

WIN_CACHE="${QUORVEL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-windows}"
WIN_TOOLCHAIN="$PWD/cmake/windows-toolchain.cmake"

# Cross-builds one library and installs it into its prefix, unless a stamp
# says that exact version was built by this compiler already.
build_windows_library() {
    local pkg=$1 version=$2 prefix=$3
    shift 3
    local stamp="$prefix/.built"
    local want="$pkg $version $* $(x86_64-w64-mingw32-gcc-posix --version 2>/dev/null | head -n1)"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        return 0
    fi
    echo "Building $pkg $version for Windows (once; cached in $WIN_CACHE)"
    local src
    src=$(fetch_source "$pkg" "$version" "$WIN_CACHE/source/$pkg-$version") || {
        echo "cannot get the source package $pkg"
        return 1
    }
    local build="$WIN_CACHE/build/$pkg-$version"
    local log="$WIN_CACHE/$pkg-$version.log"
    rm -rf "$build" "$prefix"
    nice cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$log" 2>&1 &&
        nice cmake --build "$build" -j"${WIN_JOBS:-2}" >>"$log" 2>&1 &&
        cmake --install "$build" >>"$log" 2>&1 || {
        echo "building $pkg for Windows failed; see $log"
        return 1
    }
    echo "$want" >"$stamp"
    rm -rf "$build" "$WIN_CACHE/source/$pkg-$version"
}

windows_deps() {
    ensure_packages "${WINDOWS_PACKAGES[@]}" || return 1
    mkdir -p "$WIN_CACHE"
    local sdl_version ft_version
    sdl_version=$(dpkg-query -W -f='${source:Version}' libsdl2-dev)
    ft_version=$(dpkg-query -W -f='${source:Version}' libfreetype-dev)
    WIN_SDL2_PREFIX="$WIN_CACHE/sdl2-$sdl_version"
    WIN_FREETYPE_PREFIX="$WIN_CACHE/freetype-$ft_version"
    build_windows_library freetype "$ft_version" "$WIN_FREETYPE_PREFIX" \
        -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
        -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE || return 1
    # No SDL2 DLL and no test programs: the exe links SDL2 statically. Nor the
    # subsystems the program never starts (joysticks, haptics, sensors), nor
    # the renderers it never asks for (it draws with Direct3D or in software).
    build_windows_library libsdl2 "$sdl_version" "$WIN_SDL2_PREFIX" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_STATIC_PIC=OFF \
        -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
        -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF || return 1
    export WIN_SDL2_PREFIX WIN_FREETYPE_PREFIX
}
