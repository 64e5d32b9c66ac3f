#!/bin/bash
# Runs the Widcomm deliverables' Windows tests under Wine: starts phonesim on
# loopback (its folder is the phone the radio's links reach), hands the test the
# stand-in kit library, Wrenlink.dll, Wrenhost.exe and vantrel-cli.exe, and ends phonesim by its PID.
#   run-widcomm-tests.sh WINE-RUN ARCH TEST-PROGRAM KIT-DLL WRENLINK-DLL WRENHOST-EXE CLI-EXE [GTEST ARGS...]
set -u
wine_run=$1; arch=$2; program=$3; kit=$4; wrenlink=$5; wrenhost=$6; cli=$7; shift 7
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../win/phonesim-session.sh"
status=1
if start_phonesim widcomm-tests 'hello over the Widcomm air'; then
  export VANTREL_WIDCOMM_PHONE_PORT=$phone_port
  export VANTREL_WIDCOMM_PHONE_ROOT=$(windows_path "$work/phone")
  export VANTREL_WIDCOMM_KIT=$(windows_path "$kit")
  export VANTREL_WRENLINK=$(windows_path "$wrenlink")
  export VANTREL_WRENHOST=$(windows_path "$wrenhost")
  export VANTREL_CLI=$(windows_path "$cli")
  gtest_report_arguments
  "$wine_run" "$arch" "$program" "${report_arg[@]}" "$@"
  status=$?
fi
stop_phonesim
exit $status
