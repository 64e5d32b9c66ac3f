#!/bin/bash
# Builds the libFuzzer targets (clang), replays each seed corpus, then fuzzes each
# target for a while, one after the other. One line per target:
#   fuzz TARGET: ok (N runs)      or      fuzz TARGET: FAILED
# and a non-zero exit when any target failed to build, replay or fuzz cleanly.
#
#   tests/fuzz/run-fuzz.sh [SECONDS]          SECONDS per target, default 20
#   VANTREL_BUILD_DIR=DIR tests/fuzz/run-fuzz.sh   the fuzz build directory (default build/fuzz)
#   JOBS=N                                    build parallelism (default 2)
#
# Inputs the fuzzers find are kept in DIR/fuzz-corpus/TARGET (not in the source
# tree); a failing input is written to DIR/fuzz-artifacts/ and its path printed.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SEED_ROOT="$ROOT/tests/fuzz/corpus"
BUILD=${VANTREL_BUILD_DIR:-$ROOT/build/fuzz}
JOBS=${JOBS:-2}
DURATION=${1:-20}
case "$DURATION" in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

# Target and its longest input. The time text is a few characters; the others take
# a whole 64 KiB packet and then some.
TARGETS=(
  "fuzz_headers 70000"
  "fuzz_auth 70000"
  "fuzz_obex_time 64"
  "fuzz_packet_cutter 70000"
  "fuzz_client 70000"
  "fuzz_listing 70000"
  "fuzz_capability 70000"
  "fuzz_devinfo 70000"
  "fuzz_mo_catalog 4096"
  "fuzz_sdp 70000"
  "fuzz_samsung 70000"
  "fuzz_lg_reply 70000"
  "fuzz_fbus 70000"
  "fuzz_wrenhost 140000"
)

mkdir -p "$BUILD"
LOG="$BUILD/fuzz-build.log"
if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DVANTREL_FUZZ=ON \
       -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$LOG" 2>&1 \
   || ! cmake --build "$BUILD" --target vantrel_fuzzers -j "$JOBS" >>"$LOG" 2>&1; then
  echo "fuzz build FAILED ($LOG):"
  grep -E -B2 -A8 'error|FAILED|CMake Error' "$LOG" | head -60
  for entry in "${TARGETS[@]}"; do echo "fuzz ${entry%% *}: FAILED"; done
  exit 1
fi

failed=0
for entry in "${TARGETS[@]}"; do
  target=${entry%% *}
  maxlen=${entry##* }
  binary="$BUILD/tests/fuzz/$target"
  seeds="$SEED_ROOT/$target"
  work="$BUILD/fuzz-corpus/$target"
  artifacts="$BUILD/fuzz-artifacts"
  log="$BUILD/fuzz-$target.log"
  mkdir -p "$work" "$artifacts"

  # The seeds first, on their own: a seed that fails is a regression, whatever the
  # fuzzing would find afterwards.
  if ! "$binary" -runs=0 "$seeds" >"$log" 2>&1; then
    echo "fuzz $target: FAILED"
    echo "  a seed in $seeds fails ($log):"
    grep -E 'ERROR|check failed|SUMMARY|runtime error|Test unit written' "$log" | head -10 | sed 's/^/  /'
    failed=$((failed + 1))
    continue
  fi

  # New inputs go to the work corpus, the first directory; the seeds are only read.
  "$binary" "$work" "$seeds" -max_total_time="$DURATION" -max_len="$maxlen" -timeout=25 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    >>"$log" 2>&1
  rc=$?
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
  if [ "$rc" -eq 0 ] && [ -n "$runs" ]; then
    echo "fuzz $target: ok ($runs runs)"
  else
    echo "fuzz $target: FAILED"
    grep -E 'ERROR|check failed|SUMMARY|runtime error|Test unit written' "$log" | head -10 | sed 's/^/  /'
    echo "  log: $log"
    failed=$((failed + 1))
  fi
done

[ "$failed" -eq 0 ]
