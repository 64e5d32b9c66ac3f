#!/bin/bash
# Runs every GUI case in one start of the driver: one Xvfb (unless a display is
# given with VANTREL_GUI_DISPLAY), one warm wineserver, screenshots as PNGs.
#   run-gui-tests.sh DRIVER.exe VANTREL.exe SHOTS-FOLDER [--only CASE]
# Prints the driver's "case ..." lines and its "gui: N passed, M failed" line.
set -uo pipefail
driver=$1 program=$2 shots=$3; shift 3
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$shots"
rm -f "$shots"/*.bmp "$shots"/*.png

xvfb_pid=""
servers_pid=""
cleanup() {
  if declare -F connect_peers_stop >/dev/null; then connect_peers_stop; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  if [ -n "$servers_pid" ]; then kill "$servers_pid" 2>/dev/null; wait "$servers_pid" 2>/dev/null; fi
}
trap cleanup EXIT
if [ -n "${VANTREL_GUI_DISPLAY:-}" ]; then
  export DISPLAY=$VANTREL_GUI_DISPLAY
else
  # Xvfb picks a free display number itself and writes it to the given descriptor.
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display_number <"$fifo"
  rm -f "$fifo"
  if [ -z "${display_number:-}" ]; then echo "run-gui-tests: Xvfb did not start"; exit 1; fi
  export DISPLAY=:$display_number
fi

# The update check's servers on 127.0.0.1; their ports reach the driver through Wine's
# environment. VANTREL_VERSION is the program's version (set by ctest).
ports_file=$(mktemp)
rm -f "$ports_file"
python3 "$root/tests/gui/update_servers.py" "${VANTREL_VERSION:-0}" "$ports_file" >/dev/null 2>"$shots/update-servers.log" &
servers_pid=$!
for _ in $(seq 1 100); do [ -s "$ports_file" ] && break; sleep 0.05; done
export VANTREL_GUI_UPDATE_PORTS=$(cat "$ports_file" 2>/dev/null)
rm -f "$ports_file"

# The phones and servers the connection cases talk to.
. "$root/tests/gui/connect-peers.sh"

winpath() { echo "Z:${1//\//\\}"; }
# The Widcomm case's stand-in kit library and Wrenhost.exe (set by ctest), as the
# driver reaches them.
for widcomm_file in VANTREL_GUI_WIDCOMM_KIT VANTREL_GUI_WRENHOST; do
  if [ -n "${!widcomm_file:-}" ]; then export "$widcomm_file=$(winpath "${!widcomm_file}")"; fi
done

# The driver runs inside a Wine virtual desktop, where Wine draws the window frames
# itself (Xvfb has no window manager): the screenshots then show captions and borders.
# Its lines come back through a results file, since explorer does not pass on the
# driver's exit status. Wine's helper processes outlive the run: they must not hold
# the caller's output open (ctest would wait for them), so Wine's output goes to a file.
results="$shots/results.txt"
rm -f "$results"
"$root/tools/wine-run" win64 explorer "/desktop=vantrel-gui,1280x800" "$(winpath "$driver")" \
  --program "$(winpath "$program")" --shots "$(winpath "$shots")" --results "$(winpath "$results")" "$@" \
  </dev/null >/dev/null 2>"$shots/wine-stderr.log"
if [ -f "$results" ]; then tr -d '\r' <"$results"; else echo "run-gui-tests: the driver wrote no results"; fi
status=1
tr -d '\r' <"$results" 2>/dev/null | grep -qE '^gui: [0-9]+ passed, 0 failed$' 2>/dev/null && status=0

for bmp in "$shots"/*.bmp; do
  [ -f "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
ls "$shots"/*.png 2>/dev/null | sed 's/^/screenshot: /'
exit $status
