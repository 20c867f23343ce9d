# Sourced by the scripts that build in build/: configure_build DIR ARGS...
# configures DIR with Ninja when it is installed (a folder made earlier with
# another generator keeps it: CMake cannot switch a folder's generator) and
# the build type the tests are made with, unless ARGS give another.
configure_build() {
    local dir="$1"
    shift
    local generator=()
    if [[ ! -f "$dir/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Test "$@"
}
