#!/bin/sh
# Makes the Debian package of a build tree, checks it with lintian (no error and no
# warning), installs it with dpkg into a fresh root of its own, looks at every file it
# put there, and runs the game from there: its version, then a short local game on a
# terminal (a game against the computer given up at once, then the door left), which
# must say farewell and record the game in the score file. Then the package is purged,
# and nothing of it may be left in the root.
# Usage: deb_install_test.sh BUILD-DIRECTORY VERSION [LINTIAN]
# Without lintian the test is skipped (status 77): make test installs it.
set -eu
build=$1
version=$2
lintian=${3:-}
if [ -z "$lintian" ] || ! [ -x "$lintian" ]; then
  echo "lintian is not installed: the package is not tested"
  exit 77
fi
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

# lintian: not one error or warning (what it only notes is shown).
if ! "$lintian" --fail-on error,warning --tag-display-limit 0 "$package" >"$scratch/lintian.log" 2>&1; then
  echo "lintian finds fault with the package:"
  grep -v "running with root privileges" "$scratch/lintian.log"
  exit 1
fi

# The fresh root: an empty dpkg database, nothing else. As root, dpkg installs into it
# as it would on a board (its dependencies are the host's, so they are not asked for);
# otherwise the package is unpacked there, as dpkg would lay it out.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
by_dpkg=no
if [ "$(id -u)" = 0 ]; then
  by_dpkg=yes
  if ! dpkg --root="$root" --log=/dev/null --force-depends -i "$package" >"$scratch/dpkg.log" 2>&1; then
    cat "$scratch/dpkg.log"
    exit 1
  fi
else
  dpkg-deb -x "$package" "$root"
fi

# Every file and directory in the root outside dpkg's database: as the package lists
# it, with its mode.
left_in() {
  (cd "$1" && find . -path ./var -prune -o -print | sort)
}
listed=$({ echo .; dpkg-deb -c "$package" | awk '{ print $NF }' | sed 's|/$||'; } | sort -u)
if [ "$(left_in "$root")" != "$listed" ]; then
  echo "the installed files are not the package's:"
  left_in "$root" >"$scratch/installed"
  echo "$listed" | diff - "$scratch/installed" || true
  exit 1
fi
for entry in $listed; do
  [ "$entry" = . ] && continue
  mode=$(stat -c %a "$root/$entry")
  if [ -d "$root/$entry" ]; then
    wanted=755
  elif [ "$entry" = ./usr/games/gax ]; then
    wanted=755
  else
    wanted=644
  fi
  if [ "$mode" != "$wanted" ]; then
    echo "$entry is installed with mode $mode, not $wanted"
    exit 1
  fi
  if [ "$by_dpkg" = yes ] && [ "$(stat -c %U:%G "$root/$entry")" != root:root ]; then
    echo "$entry is not owned by root"
    exit 1
  fi
done
for file in usr/games/gax usr/share/gax/GAX.INS usr/share/man/man6/gax.6.gz \
  usr/share/doc/gax/copyright usr/share/doc/gax/changelog.gz usr/share/doc/gax/examples/gax.toml; do
  if [ ! -f "$scratch/root/$file" ]; then
    echo "the package has no /$file"
    exit 1
  fi
done
if ! gzip -dc "$root/usr/share/man/man6/gax.6.gz" | grep -q "^\.TH GAX 6 .*gax $version"; then
  echo "the manual page is not that of gax $version in section 6"
  exit 1
fi
# The manual page renders without a warning, and holds no raw control character
# (a form feed where a font change was meant, say).
manual="$scratch/gax.6"
gzip -dc "$root/usr/share/man/man6/gax.6.gz" >"$manual"
warnings=$(groff -ww -man -Tutf8 -z "$manual" 2>&1)
if [ -n "$warnings" ]; then
  echo "the manual page renders with warnings: $warnings"
  exit 1
fi
if tr -d '\n\t' <"$manual" | LC_ALL=C grep -q '[[:cntrl:]]'; then
  echo "the manual page holds raw control characters:"
  LC_ALL=C grep -n '[[:cntrl:]]' "$manual" | tr '\014' '^'
  exit 1
fi
if ! dpkg-deb -f "$package" Depends | grep -q libc6; then
  echo "the package names no libraries it depends on"
  exit 1
fi

shown=$(cd "$scratch" && "$root/usr/games/gax" --version)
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
(cd "$play" && TERM=xterm LANG=C.UTF-8 script -qfec "$root/usr/games/gax" /dev/null \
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

if [ "$by_dpkg" = yes ]; then
  if ! dpkg --root="$root" --log=/dev/null --purge gax >"$scratch/dpkg.log" 2>&1; then
    cat "$scratch/dpkg.log"
    exit 1
  fi
  if [ "$(left_in "$root")" != . ]; then
    echo "the purged package left behind:"
    left_in "$root"
    exit 1
  fi
fi
echo "gax_${version}_${arch}.deb passes lintian, installs, runs, plays a game and is removed"
