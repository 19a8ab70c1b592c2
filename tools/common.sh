# Shared by ./run, ./test and bench/run: install what is missing, then build.
# Sourced, not run.

TARVIK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARVIK_BUILD="${TARVIK_BUILD:-$TARVIK_ROOT/build}"

TARVIK_PACKAGES=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev zlib1g-dev
    libqt6sql6-sqlite libqt6sql6-psql postgresql
    fonts-liberation2 fontconfig
    help2man dpkg-dev
)

tarvik_install_deps() {
    local missing=()
    local p
    for p in "${TARVIK_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
            return 1
        fi
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
        "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

tarvik_build() {
    # ccache, when the machine has it, makes rebuilds of unchanged sources cheap.
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    # Further configure options, blank-separated (.ci/run: -DTARVIK_SANITIZE=ON).
    local options=()
    read -ra options <<<"${TARVIK_CMAKE_OPTIONS:-}"
    cmake -S "$TARVIK_ROOT" -B "$TARVIK_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
        "${options[@]}" >/dev/null &&
        cmake --build "$TARVIK_BUILD" --parallel "$(nproc)" "$@"
}
