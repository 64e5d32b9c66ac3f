#!/bin/bash
# The window thread's responsiveness during a large Get through the transfer
# facade (worker thread + window pump) under Wine against BlueZ obexd, the transfer
# rate, and the ratio against the same engine fetching on the calling thread and
# against vantrel-cli.exe of the same build. Run by hand (not a test).
#
#   bench/transfer_window.sh [SIZE_MB]      default 100
#
# Env: VANTREL_WINEPREFIX as for tools/wine-run; VANTREL_SHARED_DIR (default ../shared).
# Needs build/win64 targets transfer_window_bench and vantrel-cli:
#   cmake --build build/win64 --target transfer_window_bench vantrel-cli
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
SIZE_MB=${1:-100}
BENCH=$REPO/build/win64/bench/transfer_window_bench.exe
WIN_CLI=$REPO/build/win64/tools/cli/vantrel-cli.exe
SHARED=${VANTREL_SHARED_DIR:-$REPO/../shared}
PEERS=$SHARED/peers/obexd-tcp
[ -f "$BENCH" ] || { echo "bench: build transfer_window_bench in build/win64 first" >&2; exit 2; }
[ -f "$WIN_CLI" ] || { echo "bench: build vantrel-cli in build/win64 first" >&2; exit 2; }

S=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-window-bench-XXXXXX")
ROOT=$S/root; WORK=$S/work; LOCAL=$S/local
mkdir -p "$ROOT" "$LOCAL"
BASE=$(( 30000 + $$ % 20000 / 10 * 10 ))
PORT=$((BASE + 1))
xvfb_pid=""
cleanup() {
  "$PEERS/stop_obexd_tcp.sh" "$WORK" >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$S"
}
trap cleanup EXIT
OBEXD_PORT_BASE=$BASE "$PEERS/start_obexd_tcp.sh" "$WORK" "$ROOT" >/dev/null || exit 1
for i in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.1; done
head -c $((SIZE_MB * 1048576)) /dev/urandom > "$ROOT/bench.bin"
winpath() { echo "Z:${1//\//\\}"; }

echo "== ${SIZE_MB} MB GET from BlueZ obexd on 127.0.0.1, under Wine"
# A display of its own (Xvfb, ended by its PID), and the program inside a Wine
# virtual desktop as in ./run and the GUI cases: on a bare Xvfb without a window
# manager Wine waits for every dialog it shows or hides.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <"$fifo"
rm -f "$fifo"
[ -n "${display_number:-}" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$display_number "$REPO/tools/wine-run" win64 explorer /desktop=vantrel-bench,1024x768 \
  "$(winpath "$BENCH")" \
  "127.0.0.1:$PORT" bench.bin "$(winpath "$LOCAL")" </dev/null 2>/dev/null | tr -d '\r'
cmp -s "$ROOT/bench.bin" "$LOCAL/bench.bin" || echo "bench: the worker's copy differs"
cmp -s "$ROOT/bench.bin" "$LOCAL/direct-bench.bin" || echo "bench: the direct copy differs"

# vantrel-cli.exe of the same build: its wall time less a start of the same program.
now() { date +%s.%N; }
t0=$(now); "$REPO/tools/wine-run" win64 "$WIN_CLI" --version >/dev/null 2>&1; t1=$(now)
(cd "$LOCAL" && "$REPO/tools/wine-run" win64 "$WIN_CLI" --tcp "127.0.0.1:$PORT" get bench.bin cli-bench.bin >/dev/null 2>&1)
t2=$(now)
cmp -s "$ROOT/bench.bin" "$LOCAL/cli-bench.bin" || echo "bench: the CLI's copy differs"
start=$(echo "$t1 - $t0" | bc -l); total=$(echo "$t2 - $t1" | bc -l)
printf 'vantrel-cli.exe get: %.3f s wall, %.3f s start-up, %.3f s transfer (%.1f MB/s)\n' "$total" "$start" \
  "$(echo "$total - $start" | bc -l)" "$(echo "$SIZE_MB / ($total - $start)" | bc -l)"

# And the Put: the worker's figure above ("worker put") against the CLI's put of the same file.
t3=$(now)
(cd "$LOCAL" && "$REPO/tools/wine-run" win64 "$WIN_CLI" --tcp "127.0.0.1:$PORT" put put-bench.bin >/dev/null 2>&1)
t4=$(now)
cmp -s "$ROOT/put-bench.bin" "$LOCAL/put-bench.bin" || echo "bench: the phone's copy of the put differs"
total=$(echo "$t4 - $t3" | bc -l)
printf 'vantrel-cli.exe put: %.3f s wall, %.3f s transfer (%.1f MB/s)\n' "$total" \
  "$(echo "$total - $start" | bc -l)" "$(echo "$SIZE_MB / ($total - $start)" | bc -l)"
