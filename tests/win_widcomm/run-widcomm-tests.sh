#!/bin/bash
# Runs the Widcomm deliverables' Windows tests under Wine: starts phonesim on
# loopback (its folder is the phone the radio's links reach), hands the test the
# stand-in kit library, Wrenlink.dll, Wrenhost.exe and vantrel-cli.exe, and ends phonesim by its PID.
#   run-widcomm-tests.sh WINE-RUN ARCH TEST-PROGRAM KIT-DLL WRENLINK-DLL WRENHOST-EXE CLI-EXE [GTEST ARGS...]
set -u
wine_run=$1; arch=$2; program=$3; kit=$4; wrenlink=$5; wrenhost=$6; cli=$7; shift 7
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/widcomm-tests.XXXXXX")
mkdir -p "$work/phone"
printf 'hello over the Widcomm air' > "$work/phone/hello.txt"
python3 "$here/../../tools/phonesim/phonesim.py" --root "$work/phone" --port 0 --bind 127.0.0.1 \
  --max-packet 65535 --ready-file "$work/port" --log "$work/phonesim.log" 2>"$work/phonesim.err" &
phonesim=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
status=1
if [ -s "$work/port" ]; then
  export VANTREL_WIDCOMM_PHONE_PORT=$(head -n1 "$work/port")
  export VANTREL_WIDCOMM_PHONE_ROOT=$(windows_path "$work/phone")
  export VANTREL_WIDCOMM_KIT=$(windows_path "$kit")
  export VANTREL_WRENLINK=$(windows_path "$wrenlink")
  export VANTREL_WRENHOST=$(windows_path "$wrenhost")
  export VANTREL_CLI=$(windows_path "$cli")
  # With VANTREL_GTEST_REPORT set, the program's report goes there (./test counts the cases).
  report_arg=()
  if [ -n "${VANTREL_GTEST_REPORT:-}" ]; then
    rm -f "$VANTREL_GTEST_REPORT"
    report_arg=("--gtest_output=xml:Z:$(echo "$VANTREL_GTEST_REPORT" | tr / '\\')")
  fi
  "$wine_run" "$arch" "$program" "${report_arg[@]}" "$@"
  status=$?
else
  echo "phonesim did not start:" >&2; cat "$work/phonesim.err" >&2
fi
kill "$phonesim" 2>/dev/null; wait "$phonesim" 2>/dev/null
rm -rf "$work"
exit $status
