#!/usr/bin/env bash
# Runs the pages' test in Blink (pages.blink.mjs): the built pages in headless Chromium through a
# stand-in of WebView2's message channel, in front of the real core (brisko-posted-host):
#   run-blink.sh POSTED_HOST FAKE_BW PAGES_DIR SCREENSHOT_DIR WEB_DIR
# Inside a private network namespace with only loopback up, with HOME and the XDG folders in a
# temporary folder; the test stops Chromium and the host.
set -euo pipefail
host=$1
fake_bw=$2
pages=$3
shots=$4
web=$5
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/private-folders.sh" brisko-blink
mkdir -p "$shots"
export TZ=UTC
export BRISKO_BLINK_HOST="$host" BRISKO_BLINK_FAKE_BW="$fake_bw" BRISKO_BLINK_PAGES="$pages" \
  BRISKO_BLINK_SHOTS="$shots" BRISKO_BLINK_WORK="$work" \
  BRISKO_BLINK_WEB="$web"

unshare --net -- sh -c 'ip link set lo up && exec node --test --test-reporter=spec "$0"' \
  "$here/pages.blink.mjs"
