#!/usr/bin/env bash
# Builds the Debian package orve_<version>_<arch>.deb from a release build
# (installed below /usr) and prints its path.
#   scripts/package.sh [PRESET]    release (default) or release-tests, the
#                                  build CI has made already
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET=${1:-release}
JOBS=${JOBS:-$(nproc)}
case "$PRESET" in
release | release-tests) ;;
*)
    echo "package.sh: the package is made from the release or release-tests preset, not '$PRESET'" >&2
    exit 2
    ;;
esac

cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET" -j "$JOBS"
BUILD_DIR=build/$PRESET
rm -f "$BUILD_DIR"/orve_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
shopt -s nullglob
debs=("$BUILD_DIR"/orve_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "package.sh: cpack made no package in $BUILD_DIR" >&2
    exit 1
fi
realpath "${debs[0]}"
