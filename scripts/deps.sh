# Sourced by the run and test scripts: installs the Debian packages they need.
# Usage: ensure_packages pkg...
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null || return 1
    else
        echo "Missing packages. Install them as root with:"
        echo "  apt-get install -y ${missing[*]}"
        return 1
    fi
}

# quorvel-lab: experiment files, its command line, and its figures (PLplot
# draws SVG and PNG through its cairo driver; GSL gives Student's t for the
# confidence bands and the tests of analyze; nlohmann-json reads experiment.json back).
LAB_PACKAGES=(libtomlplusplus-dev libcli11-dev libplplot-dev plplot-driver-cairo libgsl-dev libssl-dev zlib1g-dev nlohmann-json3-dev)
# The lab's Slurm test: a real single-node Slurm, started by the test itself; R reads
# the compressed tables back in the folder test; SciPy: the values analyze's test
# checks effects.csv against.
LAB_TEST_PACKAGES=(slurm-wlm r-base-core python3-scipy r-cran-lme4 python3-statsmodels)
# dpkg-dev: dpkg-shlibdeps, which fills in the .deb's library dependencies.
BUILD_PACKAGES=(build-essential cmake pkg-config libsdl2-dev libfreetype-dev fonts-dejavu-core dpkg-dev
    "${LAB_PACKAGES[@]}")
# The fuzzing step: clang with its libFuzzer runtime; sox makes the seed WAVs.
FUZZ_PACKAGES=(clang libclang-rt-dev sox)
