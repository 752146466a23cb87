#!/usr/bin/env bash
# Puts a prebuilt Qt for mingw in place of the hour build-qt-mingw.sh takes: when $QT_MINGW_ARCHIVE names a
# .tar.xz of that script's own recipe (the prefix packed whole, as `tar -C /opt` unpacks it), and $PREFIX
# has no Qt yet. The archive's CMake files name the prefix it was built for, so it serves that prefix only.
# Anything else leaves the build to build-qt-mingw.sh. Kept apart from that script: the archive is named
# after a hash of the build script, which must not change when this step does.
set -euo pipefail
PREFIX=${PREFIX:-/opt/qt6-mingw}; archive=${QT_MINGW_ARCHIVE:-}
[ -n "$archive" ] || exit 0
[ -f "$archive" ] || { echo "No prebuilt Qt at $archive: Qt will be built"; exit 0; }
top=$( (tar -tJf "$archive" || true) | head -n 1 | cut -d/ -f1) # tar stops at the pipe's end
if [ "/opt/$top" != "$PREFIX" ]; then
  echo "The prebuilt Qt $archive is for /opt/$top, not $PREFIX: Qt will be built"
  exit 0
fi
mkdir -p "$(dirname "$PREFIX")"
# The build script's lock: a build or another unpack under way finishes first.
exec 9>>"$PREFIX.lock"; flock 9
[ -f "$PREFIX/lib/cmake/Qt6/Qt6Config.cmake" ] && exit 0
tar -xJf "$archive" -C /opt
echo "Prebuilt Qt for mingw unpacked into $PREFIX"
