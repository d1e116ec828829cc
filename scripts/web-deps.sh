# Sourced by scripts/web and scripts/test: the web build's toolchain and
# libraries. SDL2 and FreeType are built for WebAssembly from Debian's own
# source packages, the same versions as the desktop build's -dev packages,
# into a cache outside the build tree; a second run finds them there.
#
#   web_deps    sets WEB_SDL2_PREFIX and WEB_FREETYPE_PREFIX (needs . scripts/deps.sh first)

WEB_PACKAGES=(emscripten dpkg-dev libsdl2-dev libfreetype-dev libpng-dev opus-tools brotli gzip fonttools librsvg2-bin)
WEB_TEST_PACKAGES=(chromium firefox-esr webkit2gtk-driver xvfb pulseaudio nodejs python3)

WEB_CACHE="${QUORVEL_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-web}"

# emcc's JavaScript steps need Debian's node modules (acorn), which the
# machine's node does not look for by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# apt-get source needs a deb-src entry for the archive this machine already
# installs from; adds one beside each deb entry when there is none at all.
ensure_deb_src() {
    local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    if grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${lists[@]}"; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "No deb-src entry in /etc/apt: add one for your Debian archive (as root), then run again."
        return 1
    fi
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        [[ "$f" == */quorvel-deb-src.sources ]] && continue
        # deb822: each stanza again with its Types line saying deb-src.
        sed -E 's/^Types:.*/Types: deb-src/' "$f"
        echo
    done > /etc/apt/sources.list.d/quorvel-deb-src.sources
    [ -s /etc/apt/sources.list.d/quorvel-deb-src.sources ] || rm -f /etc/apt/sources.list.d/quorvel-deb-src.sources
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
    done > /etc/apt/sources.list.d/quorvel-deb-src.list
    [ -s /etc/apt/sources.list.d/quorvel-deb-src.list ] || rm -f /etc/apt/sources.list.d/quorvel-deb-src.list
    echo "Added deb-src entries; updating the package lists"
    apt-get update -qq
}

# Unpacks Debian's source package $1 at version $2 (falling back to the newest
# the archive has) into $3; prints the unpacked directory.
fetch_source() {
    local pkg=$1 version=$2 into=$3
    mkdir -p "$into"
    local dir
    dir=$(find "$into" -mindepth 1 -maxdepth 1 -type d -name "${pkg}-*" | head -n1)
    if [ -z "$dir" ]; then
        ensure_deb_src >&2 || return 1
        (cd "$into" && { apt-get source -qq "$pkg=$version" || apt-get source -qq "$pkg"; }) >&2 || return 1
        dir=$(find "$into" -mindepth 1 -maxdepth 1 -type d -name "${pkg}-*" | head -n1)
    fi
    [ -n "$dir" ] && echo "$dir"
}

# Builds one library with emcmake and installs it into its prefix, unless a
# stamp says that exact version was built by this emcc already.
build_web_library() {
    local pkg=$1 version=$2 prefix=$3
    shift 3
    local stamp="$prefix/.built"
    local want="$pkg $version $(emcc --version 2>/dev/null | head -n1)"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        return 0
    fi
    echo "Building $pkg $version for WebAssembly (once; cached in $WEB_CACHE)"
    local src
    src=$(fetch_source "$pkg" "$version" "$WEB_CACHE/source/$pkg-$version") || {
        echo "cannot get the source package $pkg"
        return 1
    }
    local build="$WEB_CACHE/build/$pkg-$version"
    rm -rf "$build" "$prefix"
    emcmake cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$WEB_CACHE/$pkg-$version.log" 2>&1 &&
        cmake --build "$build" -j"${WEB_JOBS:-2}" >>"$WEB_CACHE/$pkg-$version.log" 2>&1 &&
        cmake --install "$build" >>"$WEB_CACHE/$pkg-$version.log" 2>&1 || {
        echo "building $pkg failed; see $WEB_CACHE/$pkg-$version.log"
        return 1
    }
    echo "$want" >"$stamp"
    rm -rf "$build" "$WEB_CACHE/source/$pkg-$version"
}

web_deps() {
    ensure_packages "${WEB_PACKAGES[@]}" || return 1
    mkdir -p "$WEB_CACHE"
    local sdl_version ft_version
    sdl_version=$(dpkg-query -W -f='${source:Version}' libsdl2-dev)
    ft_version=$(dpkg-query -W -f='${source:Version}' libfreetype-dev)
    WEB_SDL2_PREFIX="$WEB_CACHE/sdl2-$sdl_version"
    WEB_FREETYPE_PREFIX="$WEB_CACHE/freetype-$ft_version"
    build_web_library libsdl2 "$sdl_version" "$WEB_SDL2_PREFIX" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF || return 1
    build_web_library freetype "$ft_version" "$WEB_FREETYPE_PREFIX" \
        -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
        -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE || return 1
    export WEB_SDL2_PREFIX WEB_FREETYPE_PREFIX
}
