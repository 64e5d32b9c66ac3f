#!/bin/bash
# vantrel-cli over a shaped Bluetooth link (the simulated radio: EDR's ~2.1 Mbit/s
# and tens of milliseconds per exchange) beside the bare client shaped the same way
# at the same packet size, both against BlueZ obexd on loopback. Run by hand; prints
# the best times and the ratio (goal: vantrel at least 0.95x the bare client).
#
#   bench/bluetooth.sh [SIZE_MB]        default 2
#
# Env: VANTREL_CLI   native vantrel-cli (default build/native/tools/cli/vantrel-cli)
#      BT_RATE_BPS   link rate (default 2100000)    BT_LATENCY_MS  per exchange (default 20)
#      BENCH_RUNS    rounds, the best counts (default 3)
#      VANTREL_SHARED_DIR  the shared folder holding peers/ (default ../shared)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
SIZE_MB=${1:-2}
RUNS=${BENCH_RUNS:-3}
RATE=${BT_RATE_BPS:-2100000}
LATENCY=${BT_LATENCY_MS:-20}
PACKET=32767   # the bare client's fixed packet size
CLI=${VANTREL_CLI:-$REPO/build/native/tools/cli/vantrel-cli}
SHARED=${VANTREL_SHARED_DIR:-$REPO/../shared}
PEERS=$SHARED/peers/obexd-tcp

[ -x "$CLI" ] || { echo "bench: no native vantrel-cli at $CLI" >&2; exit 2; }
[ -x /usr/libexec/bluetooth/obexd ] || { echo "bench: BlueZ obexd is not installed" >&2; exit 2; }

S=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-btbench-XXXXXX")
ROOT=$S/root; WORK=$S/work; LOCAL=$S/local
mkdir -p "$ROOT" "$LOCAL"
BASE=$(( 30000 + $$ % 20000 / 10 * 10 ))
PORT=$((BASE + 1))
cleanup() {
  "$PEERS/stop_obexd_tcp.sh" "$WORK" >/dev/null 2>&1
  rm -rf "$S"
}
trap cleanup EXIT

gcc -O2 -o "$S/bare_obex_client" "$HERE/bare_obex_client.c" || exit 1
OBEXD_PORT_BASE=$BASE "$PEERS/start_obexd_tcp.sh" "$WORK" "$ROOT" >/dev/null || exit 1
for i in $(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.1; done
head -c $((SIZE_MB * 1048576)) /dev/urandom > "$ROOT/bench.bin"
cp "$ROOT/bench.bin" "$LOCAL/up.bin"
cat > "$LOCAL/radio.ini" <<WORLD
[Radio]
Address=00:1a:7d:da:71:13
Name=BENCH
Ready=1
[Phone]
Address=00:12:37:01:aa:01
Name=Bench phone
Remembered=1
Paired=1
RateBitsPerSecond=$RATE
LatencyMs=$LATENCY
Service=1106;10;127.0.0.1:$PORT;OBEX File Transfer
WORLD

now() { date +%s.%N; }
declare -A T
timed() {
  local label=$1 t0 t1 t; shift
  t0=$(now)
  (cd "$LOCAL" && "$@") >/dev/null 2>"$S/last.err" || { echo "bench: $label failed: $(cat "$S/last.err")" >&2; return; }
  t1=$(now)
  t=$(echo "$t1 - $t0" | bc -l)
  if [ -z "${T[$label]:-}" ] || [ "$(echo "$t < ${T[$label]}" | bc -l)" = 1 ]; then T[$label]=$(printf '%.3f' "$t"); fi
}
BT=(--radio radio.ini --bluetooth 00:12:37:01:aa:01 --packet-size $PACKET)
for r in $(seq 1 "$RUNS"); do
  rm -f "$LOCAL"/got-* "$ROOT"/put-*
  timed vantrel,get "$CLI" "${BT[@]}" get bench.bin got-vantrel.bin
  timed bare,get env BARE_RATE_BPS=$RATE BARE_LATENCY_MS=$LATENCY "$S/bare_obex_client" 127.0.0.1 "$PORT" get bench.bin got-bare.bin
  timed vantrel,put "$CLI" "${BT[@]}" put up.bin put-vantrel.bin
  timed bare,put env BARE_RATE_BPS=$RATE BARE_LATENCY_MS=$LATENCY "$S/bare_obex_client" 127.0.0.1 "$PORT" put up.bin put-bare.bin
done
cmp -s "$ROOT/bench.bin" "$LOCAL/got-vantrel.bin" || echo "bench: vantrel get: copy differs" >&2
cmp -s "$LOCAL/up.bin" "$ROOT/put-vantrel.bin" || echo "bench: vantrel put: copy differs" >&2

echo "Bluetooth link: ${RATE} bit/s, ${LATENCY} ms per exchange, ${SIZE_MB} MB, packet ${PACKET}, best of ${RUNS}"
printf '%-8s %10s %10s %8s\n' op vantrel bare ratio
for op in get put; do
  v=${T[vantrel,$op]:-}; b=${T[bare,$op]:-}
  ratio=-
  [ -n "$v" ] && [ -n "$b" ] && ratio=$(printf '%.3f' "$(echo "$b / $v" | bc -l)")
  printf '%-8s %9ss %9ss %8s\n' "$op" "${v:--}" "${b:--}" "${ratio}x"
done
