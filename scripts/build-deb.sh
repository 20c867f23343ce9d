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
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build-deb}")

cache="$build/CMakeCache.txt"
if [[ -f "$cache" ]] && grep -Eq '^DRAVON_BUILD_(TESTS|BENCH):BOOL=ON$' "$cache"; then
    echo "build-deb.sh: $build builds the tests or the benchmarks; give the package a folder of its own" \
         "(the default is $root/build-deb)." >&2
    exit 2
fi
# Configured every time: an option given once stays in the cache, and a
# folder made by hand gets the two switched off here.
cmake -S "$root" -B "$build" -DDRAVON_BUILD_TESTS=OFF -DDRAVON_BUILD_BENCH=OFF >&2
cmake --build "$build" -j2 --target dravon5-checker dravon_packaging_files >&2

# Files and folders of the package are installed with these permissions
# whatever the umask of the one building it.
umask 022
rm -f "$build"/package/dravon5-checker_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >&2)
deb=$(ls "$build"/package/dravon5-checker_*.deb)
echo "$deb"
