#!/bin/bash
# Runs the Bluetooth dialogs' Windows tests: phonesim on loopback behind the
# simulated radio (ended here by its PID), the bthprops.cpl stand-in for Wine to
# load, and the program on a display of its own (run-with-display.sh).
#   run-bt-dialog-tests.sh WINE-RUN ARCH TEST-PROGRAM STAND-IN-BTHPROPS [GTEST ARGS...]
set -u
wine_run=$1; arch=$2; program=$3; standin=$4; shift 4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/bt-dialog-tests.XXXXXX")
mkdir -p "$work/phone"
printf 'hello over the air' > "$work/phone/hello.txt"
python3 "$here/../../tools/phonesim/phonesim.py" --root "$work/phone" --port 0 --bind 127.0.0.1 \
  --max-packet 65535 --ready-file "$work/port" --log "$work/phonesim.log" 2>"$work/phonesim.err" &
phonesim=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
status=1
if [ -s "$work/port" ]; then
  export VANTREL_BTMS_PHONE_PORT=$(head -n1 "$work/port")
  export VANTREL_BTMS_STANDIN="Z:$(echo "$standin" | tr / '\\')"
  # The stand-in is the library Wine loads for the system's bthprops.cpl.
  export VANTREL_WINEDLLOVERRIDES="bthprops.cpl=n"
  "$here/../win_display/run-with-display.sh" "$wine_run" "$arch" "$program" "$@"
  status=$?
else
  echo "phonesim did not start:" >&2; cat "$work/phonesim.err" >&2
fi
kill "$phonesim" 2>/dev/null; wait "$phonesim" 2>/dev/null
rm -rf "$work"
exit $status
