#!/usr/bin/env bash
# The browser test on a real run: the estimation of examples/basic by least
# squares with --report, in a scratch copy of the folder, and the page it
# wrote opened in headless Chromium by scripts/check-report.sh (which skips
# with 77 without a browser).
#   example_report_test.sh VRFBFIT REPORT_SCREENSHOT_CHECK
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$root"/examples/basic/*.txt "$dir"/
(cd "$dir" && "$1" --method least-squares --report report >run.log 2>&1) || {
  echo "the run failed:" >&2
  tail -20 "$dir/run.log" >&2
  exit 1
}
for f in report.json fit.csv fit.svg fit.png profiles.svg trace.svg report.html; do
  [[ -s $dir/report/$f ]] || { echo "the report folder lacks $f" >&2; exit 1; }
done
export VRFB_REPORT_CHECK=$2
"$root/scripts/check-report.sh" "$dir/report/report.html"
