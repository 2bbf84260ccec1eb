#!/usr/bin/env bash
# Checks the .deb that the release build's `package` target makes: its control fields (Depends
# names the runtime libraries, no -dev package), its contents (the installed tree under /usr),
# and lintian, which must report no error.
#
# check_deb.sh PACKAGE.deb
set -euo pipefail
deb="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package $deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = brisko ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
depends="$(field Depends)"
echo "Depends: $depends"
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libnotify4 libx11-6 libssl3; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends does not name $library"
done
! grep -qE -- '-dev( |,|$)' <<<"$depends" || fail "Depends names a -dev package"

contents="$(dpkg-deb --contents "$deb" | awk '{print $6}')"
for path in ./usr/bin/brisko ./usr/share/applications/app.brisko.desktop.desktop \
  ./usr/share/icons/hicolor/32x32/apps/brisko.png ./usr/share/icons/hicolor/512x512@2/apps/brisko.png \
  ./usr/share/doc/brisko/copyright ./usr/share/doc/brisko/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package holds no $path"
done

# Errors fail the check; warnings and notes are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "package OK: $deb ($(du -k "$deb" | cut -f1) KiB)"
