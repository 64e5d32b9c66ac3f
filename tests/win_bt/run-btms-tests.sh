#!/bin/bash
# Runs the Microsoft stack's Windows tests under Wine: starts phonesim on loopback
# (its folder is the phone the radio's links reach), lets Wine load the
# bthprops.cpl stand-in, and ends phonesim by its PID.
#   run-btms-tests.sh WINE-RUN TEST-PROGRAM STAND-IN-BTHPROPS [GTEST ARGS...]
set -u
wine_run=$1; program=$2; standin=$3; shift 3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../win/phonesim-session.sh"
status=1
if start_phonesim btms-tests 'hello over the air' Pictures; then
  export VANTREL_BTMS_PHONE_PORT=$phone_port
  export VANTREL_BTMS_STANDIN=$(windows_path "$standin")
  export VANTREL_BTMS_PHONE_ROOT=$(windows_path "$work/phone")
  # The stand-in is the library Wine loads for the system's bthprops.cpl.
  export VANTREL_WINEDLLOVERRIDES="bthprops.cpl=n"
  gtest_report_arguments
  "$wine_run" win64 "$program" "${report_arg[@]}" "$@"
  status=$?
fi
stop_phonesim
exit $status
