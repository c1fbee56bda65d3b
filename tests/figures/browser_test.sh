#!/usr/bin/env bash
# The browser test: a report written from synthetic data, opened in headless
# Chromium by scripts/check-report.sh (which skips with 77 without it); and
# the same report with its pictures hidden, which the check must refuse.
#   browser_test.sh WRITE_SYNTHETIC_REPORT REPORT_SCREENSHOT_CHECK
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$1" "$dir/report"
export VRFB_REPORT_CHECK=$2
status=0
"$root/scripts/check-report.sh" "$dir/report/report.html" || status=$?
((status == 0)) || exit "$status"  # 77: no browser here, skipped

sed 's/style="max-width:100%;height:auto"/style="display:none"/' "$dir/report/report.html" >"$dir/hidden.html"
status=0
"$root/scripts/check-report.sh" "$dir/hidden.html" >"$dir/hidden.log" || status=$?
if ((status != 1)); then
  echo "a report without its pictures passed the check (status $status):" >&2
  cat "$dir/hidden.log" >&2
  exit 1
fi
echo "a report without its pictures is refused: $(grep FAIL "$dir/hidden.log" | head -1)"
