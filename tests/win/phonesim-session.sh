# Sourced by the run scripts of the Windows test programs whose phones are served by
# phonesim: a scratch folder, phonesim on loopback over its phone folder (ended by
# its PID), Windows paths for Wine, and the program's gtest report.
#
#   start_phonesim NAME GREETING [FOLDER...]
#       makes the scratch folder $work (NAME.XXXXXX in the temporary folder), a phone
#       folder $work/phone with hello.txt holding GREETING and the FOLDERs, starts
#       phonesim over it and waits for its port: $phone_port. Returns 1 (with
#       phonesim's errors on stderr) when it did not start.
#   stop_phonesim
#       ends phonesim and removes the scratch folder.
#   windows_path PATH
#       the path as Wine's Z: drive shows it.
#   gtest_report_arguments
#       with VANTREL_GTEST_REPORT set, $report_arg names it as the program's XML
#       report (./test counts the cases); else $report_arg is empty.

phonesim_session_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }

start_phonesim() {
  local name=$1 greeting=$2 folder
  shift 2
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
  mkdir -p "$work/phone"
  for folder in "$@"; do mkdir -p "$work/phone/$folder"; done
  printf '%s' "$greeting" > "$work/phone/hello.txt"
  python3 "$phonesim_session_here/../../tools/phonesim/phonesim.py" --root "$work/phone" --port 0 --bind 127.0.0.1 \
    --max-packet 65535 --ready-file "$work/port" --log "$work/phonesim.log" 2>"$work/phonesim.err" &
  phonesim=$!
  for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
  if [ -s "$work/port" ]; then
    phone_port=$(head -n1 "$work/port")
    return 0
  fi
  echo "phonesim did not start:" >&2; cat "$work/phonesim.err" >&2
  return 1
}

stop_phonesim() {
  kill "$phonesim" 2>/dev/null; wait "$phonesim" 2>/dev/null
  rm -rf "$work"
}

gtest_report_arguments() {
  report_arg=()
  if [ -n "${VANTREL_GTEST_REPORT:-}" ]; then
    rm -f "$VANTREL_GTEST_REPORT"
    report_arg=("--gtest_output=xml:$(windows_path "$VANTREL_GTEST_REPORT")")
  fi
}
