#!/bin/bash
# Runs the infrared link's Windows tests under Wine: starts phonesim on loopback (its
# folder is the phone the simulated infrared world's services reach) and ends it by
# its PID.
#   run-irda-tests.sh WINE-RUN TEST-PROGRAM [GTEST ARGS...]
set -u
wine_run=$1; program=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../win/phonesim-session.sh"
status=1
if start_phonesim irda-tests 'hello over infrared' Pictures; then
  export VANTREL_IRDA_PHONE_PORT=$phone_port
  export VANTREL_IRDA_PHONE_ROOT=$(windows_path "$work/phone")
  gtest_report_arguments
  "$wine_run" win64 "$program" "${report_arg[@]}" "$@"
  status=$?
fi
stop_phonesim
exit $status
