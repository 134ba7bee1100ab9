#!/bin/sh
# Makes the Debian package of a build tree, unpacks it into a scratch root as dpkg
# would install it, and runs the game from there: its version, then a short local game
# on a terminal (a game against the computer given up at once, then the door left),
# which must say farewell and record the game in the score file.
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
# The local game: keys go in through a fifo, each once the screen asks for it.
play="$scratch/play"
mkdir "$play"
mkfifo "$scratch/keys"
screen="$scratch/screen"
: >"$screen"
(cd "$play" && TERM=xterm LANG=C.UTF-8 script -qfec "$scratch/root/usr/games/gax" /dev/null \
  <"$scratch/keys" >"$screen" 2>&1) &
player=$!
exec 3>"$scratch/keys"
# Waits until the screen has shown TEXT COUNT times; a door that never gets there fails.
polls_at_most=600
wait_for() {
  polls=0
  while [ "$(grep -c "$1" "$screen")" -lt "$2" ]; do
    polls=$((polls + 1))
    if [ "$polls" -gt "$polls_at_most" ]; then
      echo "the installed gax never showed \"$1\" (time $2); its screen ends:"
      tail -c 600 "$screen" | tr '\033\r' '^ '
      kill "$player" 2>/dev/null
      exit 1
    fi
    sleep 0.1
  done
}
wait_for "Select \[" 1
printf 'C' >&3
wait_for "Your Move" 1
printf 'Q' >&3
wait_for "Press Any KEY" 1
printf ' ' >&3
wait_for "Select \[" 2
printf 'Q' >&3
wait_for "Returning to DOS" 1
exec 3>&-
if ! wait "$player"; then
  echo "the installed gax did not end cleanly after its farewell"
  exit 1
fi
# One record: high score, user number and games as 32-bit numbers, then the handle.
scores="$play/gaxscore.dat"
if [ ! -f "$scores" ] || [ "$(wc -c <"$scores")" -ne 28 ]; then
  echo "the local game left no one-record score file"
  exit 1
fi
games=$(od -An -tu4 -j8 -N4 "$scores" | tr -d ' ')
handle=$(dd if="$scores" bs=1 skip=12 count=16 2>/dev/null)
if [ "$games" != 1 ] || [ "$handle" != "Local User      " ]; then
  echo "the score file holds $games games for \"$handle\", not the one game of Local User"
  exit 1
fi
echo "gax_${version}_${arch}.deb installs, runs and plays a game"
