#!/bin/bash
# A long phone folder in the phone pane: from the Refresh command to the rows shown
# (Vantrel.exe under Wine and Xvfb, measured from outside by the GUI driver), beside
# the raw listing transfer of vantrel-cli.exe under the same Wine (ls --xml, less a
# run that only connects and reads the capability object), against phonesim on
# loopback. Run by hand after building build/win64 (targets Vantrel, gui_driver,
# vantrel-cli); prints the figures and their ratio.
#
#   bench/remote_listing.sh [ENTRIES]          default 10000
#
# Env: VANTREL_WINEPREFIX  the Wine prefix (as everywhere)
#      BENCH_RUNS          timed runs of the command line client, the best counts (default 3)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
ENTRIES=${1:-10000}
RUNS=${BENCH_RUNS:-3}
BUILD=$REPO/build/win64
for f in "$BUILD/src/app/win/Vantrel.exe" "$BUILD/tests/gui/gui_driver.exe" "$BUILD/tools/cli/vantrel-cli.exe"; do
  [ -f "$f" ] || { echo "bench: $f is missing (build it in build/win64)" >&2; exit 2; }
done

S=$(mktemp -d /tmp/vantrel-listing-bench-XXXXXX)
phonesim_pid=""
cleanup() {
  if [ -n "$phonesim_pid" ]; then kill "$phonesim_pid" 2>/dev/null; wait "$phonesim_pid" 2>/dev/null; fi
  rm -rf "$S"
}
trap cleanup EXIT

# The phone: one folder of ENTRIES small files.
mkdir -p "$S/root/big"
python3 - "$S/root/big" "$ENTRIES" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(folder, "photo_%05d.jpg" % i), "wb") as f:
        f.write(b"x" * (i % 97))
PY
python3 "$REPO/tools/phonesim/phonesim.py" --root "$S/root/big" --bind 127.0.0.1 --port 0 \
  --ready-file "$S/ready" >"$S/phonesim.log" 2>&1 &
phonesim_pid=$!
for _ in $(seq 1 100); do [ -s "$S/ready" ] && break; sleep 0.1; done
PORT=$(head -n1 "$S/ready")
[ -n "$PORT" ] || { echo "bench: phonesim did not start" >&2; exit 1; }

# The command line client: best of RUNS for the listing and for the connection alone.
best_ms() {
  local best="" t0 t1 ms
  for _ in $(seq 1 "$RUNS"); do
    t0=$(date +%s%N)
    "$REPO/tools/wine-run" win64 "$BUILD/tools/cli/vantrel-cli.exe" --tcp "127.0.0.1:$PORT" "$@" >/dev/null 2>&1 || return 1
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
LIST_MS=$(best_ms ls --xml) || { echo "bench: vantrel-cli ls failed" >&2; exit 1; }
CONNECT_MS=$(best_ms cap) || { echo "bench: vantrel-cli cap failed" >&2; exit 1; }
RAW_MS=$(( LIST_MS - CONNECT_MS ))
[ "$RAW_MS" -gt 0 ] || RAW_MS=1

# The pane, through the GUI driver (its own Xvfb and peers, as the GUI cases run).
export VANTREL_BENCH_LISTING_PORT=$PORT VANTREL_BENCH_LISTING_COUNT=$ENTRIES
OUT=$("$REPO/tests/gui/run-gui-tests.sh" "$BUILD/tests/gui/gui_driver.exe" "$BUILD/src/app/win/Vantrel.exe" \
  "$S/shots" --bench phone_pane_listing 2>&1)
LINE=$(echo "$OUT" | grep '^bench: ')
[ -n "$LINE" ] || { echo "$OUT" >&2; echo "bench: the driver measured nothing" >&2; exit 1; }
PANE_MS=$(echo "$LINE" | sed -n 's/.*rows shown \([0-9]*\) ms.*/\1/p')
echo "$LINE"
echo "vantrel-cli.exe: ls --xml ${LIST_MS} ms, connection alone ${CONNECT_MS} ms: listing transfer about ${RAW_MS} ms"
awk -v p="$PANE_MS" -v r="$RAW_MS" 'BEGIN { printf "pane / raw listing: %.2f\n", p / r }'
