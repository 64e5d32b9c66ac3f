#!/bin/bash
# Runs the Bluetooth dialogs' Windows tests: phonesim on loopback behind the
# simulated radio (ended here by its PID), the bthprops.cpl stand-in for Wine to
# load, and the program on a display of its own (run-with-display.sh).
#   run-bt-dialog-tests.sh WINE-RUN ARCH TEST-PROGRAM STAND-IN-BTHPROPS [GTEST ARGS...]
set -u
wine_run=$1; arch=$2; program=$3; standin=$4; shift 4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../win/phonesim-session.sh"
status=1
if start_phonesim bt-dialog-tests 'hello over the air'; then
  export VANTREL_BTMS_PHONE_PORT=$phone_port
  export VANTREL_BTMS_STANDIN=$(windows_path "$standin")
  # The stand-in is the library Wine loads for the system's bthprops.cpl.
  export VANTREL_WINEDLLOVERRIDES="bthprops.cpl=n"
  "$here/../win_display/run-with-display.sh" "$wine_run" "$arch" "$program" "$@"
  status=$?
fi
stop_phonesim
exit $status
