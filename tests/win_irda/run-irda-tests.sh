#!/bin/bash
# Runs the infrared link's Windows tests under Wine: starts phonesim on loopback (its
# folder is the phone the simulated infrared world's services reach) and ends it by
# its PID.
#   run-irda-tests.sh WINE-RUN TEST-PROGRAM [GTEST ARGS...]
set -u
wine_run=$1; program=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/irda-tests.XXXXXX")
mkdir -p "$work/phone/Pictures"
printf 'hello over infrared' > "$work/phone/hello.txt"
python3 "$here/../../tools/phonesim/phonesim.py" --root "$work/phone" --port 0 --bind 127.0.0.1 \
  --max-packet 65535 --ready-file "$work/port" --log "$work/phonesim.log" 2>"$work/phonesim.err" &
phonesim=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
status=1
if [ -s "$work/port" ]; then
  export VANTREL_IRDA_PHONE_PORT=$(head -n1 "$work/port")
  export VANTREL_IRDA_PHONE_ROOT="Z:$(echo "$work/phone" | tr / '\\')"
  # With VANTREL_GTEST_REPORT set, the program's report goes there (./test counts the cases).
  report_arg=()
  if [ -n "${VANTREL_GTEST_REPORT:-}" ]; then
    rm -f "$VANTREL_GTEST_REPORT"
    report_arg=("--gtest_output=xml:Z:$(echo "$VANTREL_GTEST_REPORT" | tr / '\\')")
  fi
  "$wine_run" win64 "$program" "${report_arg[@]}" "$@"
  status=$?
else
  echo "phonesim did not start:" >&2; cat "$work/phonesim.err" >&2
fi
kill "$phonesim" 2>/dev/null; wait "$phonesim" 2>/dev/null
rm -rf "$work"
exit $status
