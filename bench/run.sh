#!/bin/bash
# Transfer speed of vantrel-cli against BlueZ obexd on loopback, beside Debian's
# obexftp and a bare socket client, and its peak memory on 1 GB transfers.
# Run by hand (it is not a test); prints one table and the ratios.
#
#   bench/run.sh [SIZE_MB] [BIG_MB]      default 100 and 1024
#
# Env: VANTREL_CLI      native vantrel-cli, release build  (default build/native/tools/cli/vantrel-cli, as ./test builds it)
#      VANTREL_WIN_CLI  vantrel-cli.exe, run under Wine win64 (default build/win64/tools/cli/vantrel-cli.exe;
#                       skipped when missing)
#      VANTREL_SHARED_DIR  the shared folder holding peers/ (default ../shared beside the repository)
#      BENCH_RUNS       rounds of timed runs, the best counts (default 5)
#      BENCH_TMP        scratch folder parent (default $TMPDIR or /tmp)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
SIZE_MB=${1:-100}
BIG_MB=${2:-1024}
RUNS=${BENCH_RUNS:-5}
CLI=${VANTREL_CLI:-$REPO/build/native/tools/cli/vantrel-cli}
WIN_CLI=${VANTREL_WIN_CLI:-$REPO/build/win64/tools/cli/vantrel-cli.exe}
SHARED=${VANTREL_SHARED_DIR:-$REPO/../shared}
PEERS=$SHARED/peers/obexd-tcp

[ -x "$CLI" ] || { echo "bench: no native vantrel-cli at $CLI (run ./test or ./run first)" >&2; exit 2; }
[ -x /usr/libexec/bluetooth/obexd ] || { echo "bench: BlueZ obexd is not installed" >&2; exit 2; }
command -v obexftp >/dev/null || echo "bench: obexftp not installed, its column stays empty" >&2

S=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/vantrel-bench-XXXXXX")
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

now() { date +%s.%N; }
declare -A T
A=127.0.0.1:$PORT
WR=()
if [ -f "$WIN_CLI" ]; then
  WR=("$REPO/tools/wine-run" win64 "$WIN_CLI")
  "${WR[@]}" --help >/dev/null 2>&1   # start the Wine server once
fi

# timed LABEL CMD...: one run in $LOCAL; keeps the best time in T[LABEL]
timed() {
  local label=$1 t0 t1 t; shift
  t0=$(now)
  (cd "$LOCAL" && "$@") >/dev/null 2>"$S/last.err" || { echo "bench: $label failed: $(cat "$S/last.err")" >&2; return; }
  t1=$(now)
  t=$(echo "$t1 - $t0" | bc -l)
  if [ -z "${T[$label]:-}" ] || [ "$(echo "$t < ${T[$label]}" | bc -l)" = 1 ]; then T[$label]=$(printf '%.3f' "$t"); fi
}
same() { cmp -s "$1" "$2" || echo "bench: $3: copy differs" >&2; }

# The machine is shared: the clients take turns in every round, so that load
# that comes and goes weighs on all of them alike; the best round counts.
for r in $(seq 1 "$RUNS"); do
  rm -f "$LOCAL"/got-* "$ROOT"/put-*
  timed vantrel,get "$CLI" --tcp "$A" get bench.bin got-vantrel.bin
  timed bare,get "$S/bare_obex_client" 127.0.0.1 "$PORT" get bench.bin got-bare.bin
  [ ${#WR[@]} -gt 0 ] && timed wine,get "${WR[@]}" --tcp "$A" get bench.bin got-wine.bin
  timed vantrel,put "$CLI" --tcp "$A" put up.bin put-vantrel.bin
  timed bare,put "$S/bare_obex_client" 127.0.0.1 "$PORT" put up.bin put-bare.bin
  [ ${#WR[@]} -gt 0 ] && timed wine,put "${WR[@]}" --tcp "$A" put up.bin put-wine.bin
done
same "$ROOT/bench.bin" "$LOCAL/got-vantrel.bin" vantrel-get
same "$ROOT/bench.bin" "$LOCAL/got-bare.bin" bare-get
same "$LOCAL/up.bin" "$ROOT/put-vantrel.bin" vantrel-put
same "$LOCAL/up.bin" "$ROOT/put-bare.bin" bare-put
if [ ${#WR[@]} -gt 0 ]; then
  same "$ROOT/bench.bin" "$LOCAL/got-wine.bin" wine-get
  same "$LOCAL/up.bin" "$ROOT/put-wine.bin" wine-put
fi
if command -v obexftp >/dev/null; then
  # obexftp exits 255 even on success: judge by the copies. One run: it is slow.
  mkdir -p "$LOCAL/obexftp"; cp "$LOCAL/up.bin" "$LOCAL/obexftp/put-obexftp.bin"
  LOCAL=$LOCAL/obexftp timed obexftp,get bash -c "obexftp -n $A -g bench.bin; true"
  LOCAL=$LOCAL/obexftp timed obexftp,put bash -c "obexftp -n $A -p put-obexftp.bin; true"
  same "$ROOT/bench.bin" "$LOCAL/obexftp/bench.bin" obexftp-get
  same "$LOCAL/up.bin" "$ROOT/put-obexftp.bin" obexftp-put
fi
rm -f "$LOCAL"/got-* "$ROOT"/put-* "$LOCAL/obexftp/bench.bin"

ratio() { [ -n "${1:-}" ] && [ -n "${2:-}" ] && printf '%.2f' "$(echo "$1 / $2" | bc -l)" || printf -- '-'; }
mbps() { [ -n "${1:-}" ] && printf '%.0f' "$(echo "$SIZE_MB / $1" | bc -l)" || printf -- '-'; }

echo "== ${SIZE_MB} MB over 127.0.0.1 to BlueZ obexd (best of $RUNS rounds; obexftp once), seconds (MB/s)"
printf '%-22s %16s %16s\n' client GET PUT
for c in vantrel wine bare obexftp; do
  name=$c
  case $c in
    vantrel) name="vantrel-cli native" ;; wine) name="vantrel-cli.exe wine" ;;
    bare) name="bare C client" ;; obexftp) name="obexftp (1024 B)" ;;
  esac
  g=${T[$c,get]:-}; p=${T[$c,put]:-}
  printf '%-22s %16s %16s\n' "$name" "${g:--} ($(mbps "$g"))" "${p:--} ($(mbps "$p"))"
done
echo "ratios (higher is better for vantrel):"
printf '  vantrel vs obexftp   GET %sx  PUT %sx   (target >= 10)\n' \
  "$(ratio "${T[obexftp,get]:-}" "${T[vantrel,get]:-}")" "$(ratio "${T[obexftp,put]:-}" "${T[vantrel,put]:-}")"
printf '  vantrel vs bare      GET %sx  PUT %sx   (target >= 0.9)\n' \
  "$(ratio "${T[bare,get]:-}" "${T[vantrel,get]:-}")" "$(ratio "${T[bare,put]:-}" "${T[vantrel,put]:-}")"
printf '  wine vs native       GET %sx  PUT %sx\n' \
  "$(ratio "${T[vantrel,get]:-}" "${T[wine,get]:-}")" "$(ratio "${T[vantrel,put]:-}" "${T[wine,put]:-}")"

if [ "$BIG_MB" -gt 0 ]; then
  rm -f "$ROOT/bench.bin" "$LOCAL/up.bin"
  head -c $((BIG_MB * 1048576)) /dev/urandom > "$ROOT/big.bin"
  peak() {  # prints "seconds maxrss_kB"
    local t0 t1
    t0=$(now)
    (cd "$LOCAL" && /usr/bin/time -v "$@" >/dev/null 2>"$S/time.txt") || { echo "bench: failed: $*" >&2; cat "$S/time.txt" >&2; }
    t1=$(now)
    printf '%.3f %s' "$(echo "$t1 - $t0" | bc -l)" "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$S/time.txt")"
  }
  read -r gs gk <<<"$(peak "$CLI" --tcp "$A" get big.bin big-got.bin)"
  same "$ROOT/big.bin" "$LOCAL/big-got.bin" big-get
  rm -f "$ROOT/big.bin"
  read -r ps pk <<<"$(peak "$CLI" --tcp "$A" put big-got.bin big-put.bin)"
  same "$LOCAL/big-got.bin" "$ROOT/big-put.bin" big-put
  echo "== ${BIG_MB} MB with vantrel-cli native: peak memory (target < 40 MB)"
  printf '  GET %s s, max RSS %.1f MB\n' "$gs" "$(echo "${gk:-0} / 1024" | bc -l)"
  printf '  PUT %s s, max RSS %.1f MB\n' "$ps" "$(echo "${pk:-0} / 1024" | bc -l)"
fi
