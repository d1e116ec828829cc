# Sourced by scripts/windows and scripts/test: the Windows build's toolchain
# and libraries. SDL2 and FreeType are cross-compiled with Debian's mingw-w64
# from Debian's own source packages (the same versions as the desktop build's
# -dev packages) into a cache outside the build tree, keyed by version; a
# second run finds them there (scripts/lib/cross-package.bash).
#
#   windows_deps    sets WIN_SDL2_PREFIX and WIN_FREETYPE_PREFIX
#                   (needs . scripts/deps.sh first)

# nsis: makensis for the installer; imagemagick: the .ico; zip: the archive;
# fonttools: pyftsubset, which cuts the fonts down; osslsigncode: signing
# when a certificate is given (scripts/windows-sign.sh). NOTICES.txt quotes the
# copyright files of libsdl2-dev, libfreetype-dev, fonts-dejavu-core,
# gcc-mingw-w64-base and mingw-w64-common (tools/build/notices.py).
WINDOWS_PACKAGES=(mingw-w64 g++-mingw-w64-x86-64-posix dpkg-dev libsdl2-dev libfreetype-dev fonts-dejavu-core fonttools nsis imagemagick zip osslsigncode)
# Wine runs the exe in the tests; sox reads the disk audio driver's output.
# openssl makes the signing test's throwaway certificate.
WINDOWS_TEST_PACKAGES=(wine wine64 xvfb xauth xdotool imagemagick x11-utils sox unzip openssl osslsigncode)

WIN_CACHE="${QUORVEL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-windows}"
WIN_TOOLCHAIN="$PWD/cmake/windows-toolchain.cmake"

. "$(dirname "${BASH_SOURCE[0]}")/lib/cross-package.bash"

# The cache stamp names the options and the compiler: either changed builds
# the library again.
build_windows_library() {
    CROSS_JOBS=${WIN_JOBS:-2} build_cross_package "$1" "$2" "$3" "$WIN_CACHE" Windows \
        "${*:4} $(x86_64-w64-mingw32-gcc-posix --version 2>/dev/null | head -n1)" \
        cmake -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" -- "${@:4}"
}

windows_deps() {
    ensure_packages "${WINDOWS_PACKAGES[@]}" || return 1
    mkdir -p "$WIN_CACHE"
    local sdl_version ft_version
    sdl_version=$(cross_source_version libsdl2-dev)
    ft_version=$(cross_source_version libfreetype-dev)
    WIN_SDL2_PREFIX="$WIN_CACHE/sdl2-$sdl_version"
    WIN_FREETYPE_PREFIX="$WIN_CACHE/freetype-$ft_version"
    build_windows_library freetype "$ft_version" "$WIN_FREETYPE_PREFIX" "${FREETYPE_CROSS_OPTIONS[@]}" || return 1
    # No SDL2 DLL and no test programs: the exe links SDL2 statically. Nor the
    # subsystems the program never starts (joysticks, haptics, sensors), nor
    # the renderers it never asks for (it draws with Direct3D or in software).
    build_windows_library libsdl2 "$sdl_version" "$WIN_SDL2_PREFIX" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_STATIC_PIC=OFF \
        -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
        -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF || return 1
    export WIN_SDL2_PREFIX WIN_FREETYPE_PREFIX
}
