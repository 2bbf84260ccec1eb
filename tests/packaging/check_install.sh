#!/usr/bin/env bash
# The README's order: the build that scripts/run.sh makes (the program alone), then
# `cmake --install` (default prefix) into a temporary DESTDIR. Checks that the install takes
# nothing from the build folder that only another target makes, then the tree: exactly the
# program, its desktop entry and its hicolor icons (plus the package's copyright and changelog),
# each icon as large as its folder says, the entry valid and naming the installed program and
# icon.
#
# check_install.sh BUILD_DIR DESKTOP_FILE_VALIDATE NINJA
set -euo pipefail
build="$(cd "$1" && pwd)"
validate="$2"
ninja="$3"
root="$(mktemp -d "${TMPDIR:-/tmp}/brisko-install-XXXXXX")"
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a command with its output held back, shown only when it fails.
quietly() {
  "$@" >"$root.log" 2>&1 || { cat "$root.log" >&2; rm -f "$root.log"; fail "$*"; }
  rm -f "$root.log"
}

quietly cmake --build "$build" --target brisko
# In a folder where everything is built the install finds each file whichever target made it;
# after run.sh's build only what configuring wrote and what the program is made of are there.
made="$("$ninja" -C "$build" -t targets all | sed 's/: [^:]*$//' | LC_ALL=C sort -u)"
for_program="$( (echo bin/brisko; "$ninja" -C "$build" -t inputs brisko) | LC_ALL=C sort -u)"
taken="$(find "$build" -name cmake_install.cmake -exec cat {} + | tr '\n' ' ' |
  grep -o 'file(INSTALL [^)]*)' | grep -o "\"$build/[^\"]*\"" | tr -d '"' | sed "s|^$build/||" |
  LC_ALL=C sort -u)"
[ -n "$taken" ] || fail "the install scripts name no file of the build folder"
elsewhere="$(LC_ALL=C comm -12 <(echo "$taken") <(echo "$made") |
  LC_ALL=C comm -23 - <(echo "$for_program"))"
[ -z "$elsewhere" ] || fail "installed, but made by a target the program does not need: $elsewhere"

DESTDIR="$root" quietly cmake --install "$build"
prefix="$root/usr/local"
[ -d "$prefix" ] || fail "nothing under the default prefix /usr/local: $(cd "$root" && find . | head)"
cd "$prefix"

expected="bin/brisko
share/applications/app.brisko.desktop.desktop
share/doc/brisko/changelog.gz
share/doc/brisko/copyright
share/icons/hicolor/128x128/apps/brisko.png
share/icons/hicolor/128x128@2/apps/brisko.png
share/icons/hicolor/32x32/apps/brisko.png
share/icons/hicolor/512x512@2/apps/brisko.png
share/icons/hicolor/64x64/apps/brisko.png"
actual="$(find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)"
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

[ -x bin/brisko ] || fail "bin/brisko is not executable"
if ! out="$("$validate" share/applications/app.brisko.desktop.desktop 2>&1)" || [ -n "$out" ]; then
  fail "desktop-file-validate: $out"
fi
entry="$(cat share/applications/app.brisko.desktop.desktop)"
for line in "Exec=brisko" "Icon=brisko" "Name=Brisko" "Type=Application" "StartupWMClass=brisko"; do
  grep -qxF "$line" <<<"$entry" || fail "the desktop entry has no line $line"
done

# PNG: width and height are the big-endian words at bytes 16 and 20.
png_side() { od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}'; }
for dir in share/icons/hicolor/*/apps; do
  size="${dir#share/icons/hicolor/}"
  size="${size%/apps}"
  side="${size%%x*}"
  case "$size" in *@2) side=$((side * 2)) ;; esac
  [ "$(head -c 8 "$dir/brisko.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$dir/brisko.png is no PNG"
  [ "$(png_side "$dir/brisko.png")" = "$side" ] || fail "$dir/brisko.png is $(png_side "$dir/brisko.png") pixels wide, not $side"
done

# Debian's rule for folders, whatever the umask: 0755.
bad="$(find "$root" -mindepth 1 -type d ! -perm 0755)"
[ -z "$bad" ] || fail "folders without mode 0755: $bad"
echo "installed tree OK: $(wc -l <<<"$actual") files"
