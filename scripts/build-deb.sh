#!/usr/bin/env bash
# Builds the Debian package: bash scripts/build-deb.sh [BUILD_DIR]
# Builds the program in BUILD_DIR (default build-deb/), a build folder of the
# package's own that leaves out the tests and the benchmarks, and makes
# BUILD_DIR/package/dravon5-checker_<version>_<arch>.deb with CPack;
# dpkg-shlibdeps finds the package's dependencies. Prints the package's path.
#
# The folder is not the development build (build/): CPack installs through
# the "preinstall" target, which builds everything the folder builds, and
# there that is every test and benchmark.
#
#   bash scripts/build-deb.sh --from-build BUILT OUT_DIR
# packages what the build folder BUILT has already built (the test command
# does this once everything is built, so the tests check a package without
# compiling the program a second time) into OUT_DIR/package. Release
# packages are made the first way.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ "${1:-}" == --from-build ]]; then
    built=$(realpath -e "${2:?build-deb.sh --from-build BUILT OUT_DIR}")
    out=$(realpath -m "${3:?build-deb.sh --from-build BUILT OUT_DIR}")
    umask 022
    rm -f "$out"/package/dravon5-checker_*.deb
    mkdir -p "$out"
    # The installed files only: the build folder's tests and benchmarks have
    # no install rules, so none of them can reach the package.
    (cd "$built" && cpack -G DEB --config CPackConfig.cmake -B "$out/package" >&2)
    ls "$out"/package/dravon5-checker_*.deb
    exit 0
fi

build=$(realpath -m "${1:-$root/build-deb}")

cache="$build/CMakeCache.txt"
if [[ -f "$cache" ]] && grep -Eq '^DRAVON_BUILD_(TESTS|BENCHMARKS):BOOL=ON$' "$cache"; then
    echo "build-deb.sh: $build builds the tests or the benchmarks; give the package a folder of its own" \
         "(the default is $root/build-deb)." >&2
    exit 2
fi
# Configured every time: an option given once stays in the cache, and a
# folder made by hand gets the two switched off here.
cmake -S "$root" -B "$build" -DDRAVON_BUILD_TESTS=OFF -DDRAVON_BUILD_BENCHMARKS=OFF >&2
cmake --build "$build" -j2 --target dravon5-checker dravon_packaging_files >&2

# Files and folders of the package are installed with these permissions
# whatever the umask of the one building it.
umask 022
rm -f "$build"/package/dravon5-checker_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >&2)
deb=$(ls "$build"/package/dravon5-checker_*.deb)
echo "$deb"
