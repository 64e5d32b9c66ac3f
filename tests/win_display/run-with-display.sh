#!/bin/bash
# Runs a Windows test program that needs top-level windows (dialogs) under Wine on a
# display of its own: an Xvfb started here (unless VANTREL_TEST_DISPLAY names one)
# and ended here by its PID.
#   run-with-display.sh WINE-RUN ARCH PROGRAM [ARGS...]
set -uo pipefail
wine_run=$1 arch=$2; shift 2
xvfb_pid=""
cleanup() {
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
"$wine_run" "$arch" "$@"
