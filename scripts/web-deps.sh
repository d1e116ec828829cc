# Sourced by scripts/web and scripts/test: the web build's toolchain and
# libraries. SDL2 and FreeType are built for WebAssembly from Debian's own
# source packages, the same versions as the desktop build's -dev packages,
# into a cache outside the build tree; a second run finds them there
# (scripts/lib/cross-package.bash).
#
#   web_deps    sets WEB_SDL2_PREFIX and WEB_FREETYPE_PREFIX (needs . scripts/deps.sh first)

WEB_PACKAGES=(emscripten dpkg-dev libsdl2-dev libfreetype-dev libpng-dev opus-tools brotli gzip fonttools librsvg2-bin)
WEB_TEST_PACKAGES=(chromium firefox-esr webkit2gtk-driver xvfb pulseaudio nodejs python3)

WEB_CACHE="${QUORVEL_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-web}"

# emcc's JavaScript steps need Debian's node modules (acorn), which the
# machine's node does not look for by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

. "$(dirname "${BASH_SOURCE[0]}")/lib/cross-package.bash"

# The cache stamp names emcc's version: a new emscripten builds them again.
build_web_library() {
    CROSS_JOBS=${WEB_JOBS:-2} build_cross_package "$1" "$2" "$3" "$WEB_CACHE" WebAssembly \
        "$(emcc --version 2>/dev/null | head -n1)" emcmake cmake -- "${@:4}"
}

web_deps() {
    ensure_packages "${WEB_PACKAGES[@]}" || return 1
    mkdir -p "$WEB_CACHE"
    local sdl_version ft_version
    sdl_version=$(cross_source_version libsdl2-dev)
    ft_version=$(cross_source_version libfreetype-dev)
    WEB_SDL2_PREFIX="$WEB_CACHE/sdl2-$sdl_version"
    WEB_FREETYPE_PREFIX="$WEB_CACHE/freetype-$ft_version"
    build_web_library libsdl2 "$sdl_version" "$WEB_SDL2_PREFIX" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF || return 1
    build_web_library freetype "$ft_version" "$WEB_FREETYPE_PREFIX" "${FREETYPE_CROSS_OPTIONS[@]}" || return 1
    export WEB_SDL2_PREFIX WEB_FREETYPE_PREFIX
}
