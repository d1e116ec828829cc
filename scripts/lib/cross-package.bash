# Sourced by scripts/web-deps.sh and scripts/windows-deps.sh: builds a library
# from Debian's own source package for a cross target (WebAssembly, Windows),
# the same version as the desktop build's -dev package, into a cache outside
# the build tree; a second run finds it there.
#
# build_cross_package PKG VERSION PREFIX CACHE TARGET BUILT_WITH CONFIGURE... -- CMAKE_OPTION...
#   PKG at VERSION, configured by the command CONFIGURE (the target's cmake:
#   "emcmake cmake", "cmake -DCMAKE_TOOLCHAIN_FILE=..."), installed into PREFIX;
#   the source, the build tree and the log go under CACHE. A stamp in PREFIX
#   holds "PKG VERSION BUILT_WITH": when it matches, nothing is built again.
#   TARGET names the target in what is said. Jobs: CROSS_JOBS (default 2).
# cross_source_version DEVPKG: the source version of the installed DEVPKG.

# FreeType as the program uses it: no compressed or PNG glyphs, no shaping.
FREETYPE_CROSS_OPTIONS=(-DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE
    -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE)

cross_source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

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

build_cross_package() {
    local pkg=$1 version=$2 prefix=$3 cache=$4 target=$5 built_with=$6
    shift 6
    local configure=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    local stamp="$prefix/.built"
    local want="$pkg $version $built_with"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        return 0
    fi
    echo "Building $pkg $version for $target (once; cached in $cache)"
    local src
    src=$(fetch_source "$pkg" "$version" "$cache/source/$pkg-$version") || {
        echo "cannot get the source package $pkg: check the deb-src entries in /etc/apt and the network"
        return 1
    }
    local build="$cache/build/$pkg-$version"
    local log="$cache/$pkg-$version.log"
    rm -rf "$build" "$prefix"
    nice "${configure[@]}" -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$log" 2>&1 &&
        nice cmake --build "$build" -j"${CROSS_JOBS:-2}" >>"$log" 2>&1 &&
        cmake --install "$build" >>"$log" 2>&1 || {
        echo "building $pkg for $target failed; see $log"
        return 1
    }
    echo "$want" >"$stamp"
    rm -rf "$build" "$cache/source/$pkg-$version"
}
