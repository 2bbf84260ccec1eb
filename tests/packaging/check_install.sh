#!/usr/bin/env bash
# Installs BUILD_DIR with `cmake --install` (default prefix) into a temporary DESTDIR and checks
# the tree: exactly the program, its desktop entry and its hicolor icons (plus the package's
# copyright and changelog), each icon as large as its folder says, the entry valid and naming
# the installed program and icon.
#
# check_install.sh BUILD_DIR DESKTOP_FILE_VALIDATE
set -euo pipefail
build="$1"
validate="$2"
root="$(mktemp -d "${TMPDIR:-/tmp}/brisko-install-XXXXXX")"
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" >"$root.log" 2>&1 || { cat "$root.log" >&2; rm -f "$root.log"; fail "cmake --install"; }
rm -f "$root.log"
prefix="$root/usr/local"
[ -d "$prefix" ] || fail "nothing under the default prefix /usr/local: $(cd "$root" && find . | head)"
cd "$prefix"

expected="bin/brisko
share/applications/brisko.desktop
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
if ! out="$("$validate" share/applications/brisko.desktop 2>&1)" || [ -n "$out" ]; then
  fail "desktop-file-validate: $out"
fi
entry="$(cat share/applications/brisko.desktop)"
for line in "Exec=brisko" "Icon=brisko" "Name=Brisko" "Type=Application"; do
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
