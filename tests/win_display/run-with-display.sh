#!/bin/bash
# Runs a Windows gtest program that needs top-level windows (dialogs) under Wine on a
# display of its own: an Xvfb started here (unless VANTREL_TEST_DISPLAY names one)
# and ended here by its PID, with the program inside a Wine virtual desktop (on a
# bare Xvfb without a window manager Wine waits up to two seconds for every window
# it hides). explorer does not pass on the exit status: the verdict comes from the
# program's XML report.
#   run-with-display.sh WINE-RUN ARCH PROGRAM [GTEST-ARGS...]
# With VANTREL_GTEST_REPORT set, the report is kept there (./test counts the cases).
# With VANTREL_DIALOG_SHOTS set to a folder, the programs' dialog screenshots are
# saved there as PNGs.
set -uo pipefail
wine_run=$1 arch=$2 program=$3; shift 3
xvfb_pid=""
report=$(mktemp --suffix=.xml)
rm -f "$report"
cleanup() {
  rm -f "$report"
  if [ -n "${shots:-}" ]; then rm -rf "$shots"; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
}
trap cleanup EXIT
if [ -n "${VANTREL_TEST_DISPLAY:-}" ]; then
  export DISPLAY=$VANTREL_TEST_DISPLAY
else
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display_number <"$fifo"
  rm -f "$fifo"
  if [ -z "${display_number:-}" ]; then echo "run-with-display: Xvfb did not start"; exit 1; fi
  export DISPLAY=:$display_number
fi
winpath() { echo "Z:${1//\//\\}"; }
# The program writes its pictures into a folder of its own: two programs running side
# by side must not convert each other's half-written files.
shots=""
if [ -n "${VANTREL_DIALOG_SHOTS:-}" ]; then
  mkdir -p "$VANTREL_DIALOG_SHOTS"
  shots=$(mktemp -d)
  export VANTREL_BT_SHOTS=$(winpath "$shots") VANTREL_TRANSFER_SHOTS=$(winpath "$shots")
fi
# A desktop name of this run's own: a second program started in the same prefix under
# the same name while the first ran (each on its own Xvfb) never started.
"$wine_run" "$arch" explorer "/desktop=vantrel-tests-$$,1024x768" "$(winpath "$program")" \
  "--gtest_output=xml:$(winpath "$report")" "$@" </dev/null 2>/dev/null | tr -d '\r'
if [ -n "$shots" ]; then
  for bmp in "$shots"/*.bmp; do
    [ -f "$bmp" ] && convert "$bmp" "$VANTREL_DIALOG_SHOTS/$(basename "${bmp%.bmp}").png"
  done
fi
if [ ! -s "$report" ]; then echo "run-with-display: the program wrote no report"; exit 1; fi
if [ -n "${VANTREL_GTEST_REPORT:-}" ]; then cp "$report" "$VANTREL_GTEST_REPORT"; fi
# The first <testsuites ...> line carries the totals.
totals=$(grep -m1 '<testsuites ' "$report")
echo "$totals" | grep -q ' failures="0"' && echo "$totals" | grep -q ' errors="0"' && exit 0
exit 1
