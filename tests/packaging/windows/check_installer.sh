#!/usr/bin/env bash
# Installs the Windows installer silently under Wine (/S), checks that the program, the WebView2
# loader, the uninstaller and the Start-menu entry are where they belong, then uninstalls it
# silently and checks that all of them are gone.
#   check_installer.sh <installer.exe> <brisko.exe as built>
set -euo pipefail
installer=$1
program=$2

fail() { echo "check_installer: $*" >&2; exit 1; }
# Wine's answers go through a file, not a pipe: a Wine process started along the way (the
# desktop, when none runs) would inherit a pipe and hold it open.
answer=$(mktemp)
trap 'rm -f "$answer"' EXIT
folder() {
  wine cmd /d /c "echo %$1%" </dev/null >"$answer" 2>/dev/null
  tr -d '\r' <"$answer"
}
unix_path() {
  winepath -u "$1" </dev/null >"$answer" 2>/dev/null
  cat "$answer"
}

dir=$(unix_path "$(folder LOCALAPPDATA)\\Programs\\Brisko")
entry=$(unix_path "$(folder APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Brisko.lnk")
[ -n "$dir" ] && [ -n "$entry" ] || fail "cannot name the per-user folders"
[ ! -e "$dir" ] || fail "$dir exists before the installation"

wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
for file in brisko.exe WebView2Loader.dll Uninstall.exe; do
  [ -f "$dir/$file" ] || fail "no $file in $dir"
done
cmp -s "$dir/brisko.exe" "$program" || fail "the installed brisko.exe is not the one built"
[ -f "$entry" ] || fail "no Start-menu entry at $entry"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brisko' \
  </dev/null >/dev/null 2>&1 || fail "not listed among the installed programs"

wine "$dir/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
# The uninstaller goes on from a copy of itself in the temporary folder, so that it can remove
# its own file: its end is waited for by what it removes.
for _ in $(seq 100); do
  [ -e "$dir" ] || [ -e "$entry" ] || break
  sleep 0.2
done
[ ! -e "$dir" ] || fail "$dir is left after the uninstallation: $(ls -A "$dir")"
[ ! -e "$entry" ] || fail "the Start-menu entry is left"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brisko' \
  </dev/null >/dev/null 2>&1; then
  fail "still listed among the installed programs"
fi
echo "check_installer: installed into and removed from $dir"
