#!/usr/bin/env bash
# Opens a report.html in headless Chromium, takes a screenshot of the whole
# page and checks that it rendered: every figure's panels are on the page
# with data drawn in them (tests/figures/report_screenshot_check.cpp).
#
#   scripts/check-report.sh REPORT.html [SCREENSHOT.png]
#
# The screenshot is kept when a path is given. The checker is taken from
# build/release unless VRFB_REPORT_CHECK names it; the browser is chromium
# unless VRFB_CHROMIUM names another build of it; the window (the size of
# the screenshot) is 1280,9000 unless VRFB_REPORT_WINDOW says otherwise.
# Exits 77 (a skip for CTest) when Chromium is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# < 1 || $# > 2)); then
  echo "usage: scripts/check-report.sh REPORT.html [SCREENSHOT.png]" >&2
  exit 2
fi
html=$(realpath -m "$1")
[[ -f $html ]] || { echo "check-report: no file \"$1\"" >&2; exit 2; }
checker=${VRFB_REPORT_CHECK:-$root/build/release/tests/figures/report_screenshot_check}
[[ -x $checker ]] || { echo "check-report: no checker at \"$checker\"; build first" >&2; exit 2; }
browser=$(command -v "${VRFB_CHROMIUM:-chromium}" || true)
if [[ -z $browser ]]; then
  echo "check-report: chromium is not installed (apt-get install chromium); skipped"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shot=${2:-$scratch/screenshot.png}
mkdir -p "$scratch/profile"
# A fresh profile each time, and nothing that would reach the network.
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars
       --user-data-dir="$scratch/profile" --screenshot="$shot"
       --window-size="${VRFB_REPORT_WINDOW:-1280,9000}")
# Chromium's sandbox cannot start for the root user.
[[ $(id -u) -eq 0 ]] && flags+=(--no-sandbox)
# The file's address: characters that mean something in a URL escaped.
url=${html//%/%25}
url=${url// /%20}
url=${url//#/%23}
url=${url//\?/%3F}
if ! timeout 120 "$browser" "${flags[@]}" "file://$url" >"$scratch/browser.log" 2>&1 || [[ ! -s $shot ]]; then
  echo "check-report: chromium did not take the screenshot; its output:" >&2
  cat "$scratch/browser.log" >&2
  exit 1
fi
"$checker" "$shot" "$html"
