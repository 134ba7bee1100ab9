#!/bin/sh
# Makes the Debian package of a build tree, unpacks it into a scratch root as dpkg
# would install it, and runs the game from there.
# Usage: deb_install_test.sh BUILD-DIRECTORY VERSION
set -eu
build=$1
version=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gax-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  exit 1
fi
arch=$(dpkg --print-architecture)
package="$scratch/out/gax_${version}_${arch}.deb"
if [ ! -f "$package" ]; then
  echo "no package named gax_${version}_${arch}.deb; made:"
  ls "$scratch/out"
  exit 1
fi

dpkg-deb -x "$package" "$scratch/root"
for file in usr/games/gax usr/share/gax/GAX.INS usr/share/man/man6/gax.6.gz; do
  if [ ! -f "$scratch/root/$file" ]; then
    echo "the package has no /$file"
    exit 1
  fi
done
if ! gzip -dc "$scratch/root/usr/share/man/man6/gax.6.gz" | grep -q "^\.TH GAX 6 .*gax $version"; then
  echo "the manual page is not that of gax $version in section 6"
  exit 1
fi
if ! dpkg-deb -f "$package" Depends | grep -q libc6; then
  echo "the package names no libraries it depends on"
  exit 1
fi

shown=$(cd "$scratch" && "$scratch/root/usr/games/gax" --version)
if [ "$shown" != "gax $version" ]; then
  echo "gax --version from the package said: $shown"
  exit 1
fi
echo "gax_${version}_${arch}.deb installs and runs"
