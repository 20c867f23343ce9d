#!/usr/bin/env bash
# Builds the Debian package: bash scripts/build-deb.sh [BUILD_DIR]
# Builds the program in BUILD_DIR (default build/, configured if needed) and
# makes BUILD_DIR/package/dravon5-checker_<version>_<arch>.deb with CPack;
# dpkg-shlibdeps finds the package's dependencies. Prints the package's path.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" >&2
fi
cmake --build "$build" -j2 --target dravon5-checker dravon_packaging_files >&2

# Files and folders of the package are installed with these permissions
# whatever the umask of the one building it.
umask 022
rm -f "$build"/package/dravon5-checker_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >&2)
deb=$(ls "$build"/package/dravon5-checker_*.deb)
echo "$deb"
