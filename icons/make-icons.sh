#!/usr/bin/env bash
# Renders every icon file of the program from the two drawings in icons/source/. The outputs are
# committed, so the build needs none of these tools; run this after changing a drawing.
# Needs rsvg-convert (Debian: librsvg2-bin) and python3.
set -euo pipefail
cd "$(dirname "$0")"
app=source/app-icon.svg
tray=source/tray-icon.svg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() { rsvg-convert --width "$2" --height "$2" --keep-aspect-ratio "$1" -o "$3"; }

render "$app" 32 32x32.png
render "$app" 64 64x64.png
render "$app" 128 128x128.png
render "$app" 256 128x128@2x.png
render "$app" 1024 icon.png
render "$tray" 1024 tray-icon.png
for s in 16 48 256 512; do render "$app" "$s" "$tmp/$s.png"; done
# The Windows tray icon at the sizes the notification area draws, from 100 % to 400 % scale.
for s in 16 20 24 32 40 48 64; do render "$tray" "$s" "$tmp/tray-$s.png"; done

python3 pack_icons.py rgba 32x32.png window-icon-32x32.rgba
python3 pack_icons.py ico icon.ico "$tmp/16.png" 32x32.png "$tmp/48.png" 64x64.png "$tmp/256.png"
python3 pack_icons.py ico tray-icon.ico "$tmp"/tray-{16,20,24,32,40,48,64}.png
python3 pack_icons.py icns icon.icns ic07=128x128.png ic08="$tmp/256.png" ic09="$tmp/512.png" ic10=icon.png
