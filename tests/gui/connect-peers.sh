# Sourced by run-gui-tests.sh: the peers the connection cases talk to, all on
# 127.0.0.1 and each ended by its PID when the run ends. Exports for the driver:
#   VANTREL_GUI_PHONESIM_PORT       phonesim, no password
#   VANTREL_GUI_PHONESIM_AUTH_PORT  phonesim asking for the password "sesame"
#   VANTREL_GUI_PHONESIM_USER_PORT  phonesim asking for the user id "tester" and "sesame", read-only
#   VANTREL_GUI_OBEXD_PORT          BlueZ obexd's Folder Browsing port (unset when obexd is missing)
#   VANTREL_GUI_CABLE_COM           the COM number a Sony Ericsson phonesim answers on (unset when unmapped)
#   VANTREL_GUI_HANGUP_COM          the COM number of one that hangs up 100 bytes into the session
#   VANTREL_GUI_SLOW_COM            the COM number of one that answers byte by byte, slowly
#   VANTREL_GUI_SLOW_TCP_PORTS, VANTREL_GUI_SLOW_TCP_RELEASE  TCP connects kept pending (slow_accept.py)
connect_peer_pids=()
connect_peer_dir=$(mktemp -d /tmp/vantrel-gui-peers.XXXXXX)
connect_obexd_work=""
connect_com_maps=()

connect_peers_stop() {
  local pid
  for pid in "${connect_peer_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  if [ -n "$connect_obexd_work" ]; then bash "$root/../shared/peers/obexd-tcp/stop_obexd_tcp.sh" "$connect_obexd_work" >/dev/null 2>&1; fi
  local com
  for com in "${connect_com_maps[@]}"; do "$root/tools/wine-com-map" --remove "$com" >/dev/null 2>&1; done
  rm -rf "$connect_peer_dir"
}

# Starts phonesim with extra arguments and exports its port in the variable named
# first. Not in a subshell: its PID must reach the list the stop goes through.
connect_start_phonesim() {
  local variable=$1 name=$2; shift 2
  mkdir -p "$connect_peer_dir/$name/root/Pictures"
  echo "hello from phonesim" >"$connect_peer_dir/$name/root/readme.txt"
  python3 "$root/tools/phonesim/phonesim.py" --root "$connect_peer_dir/$name/root" --bind 127.0.0.1 --port 0 \
    --ready-file "$connect_peer_dir/$name/ready" "$@" >"$connect_peer_dir/$name/stderr.txt" 2>&1 &
  connect_peer_pids+=($!)
  local i
  for i in $(seq 1 100); do
    if [ -s "$connect_peer_dir/$name/ready" ]; then
      export "$variable=$(head -n1 "$connect_peer_dir/$name/ready")"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

connect_start_phonesim VANTREL_GUI_PHONESIM_PORT plain
echo sesame >"$connect_peer_dir/password"
connect_start_phonesim VANTREL_GUI_PHONESIM_AUTH_PORT auth --password-file "$connect_peer_dir/password" --realm phone
# The phone pane's cases: a phone of its own, with a folder two levels down, files of
# known sizes and a root the driver can look into (through Wine's Z: drive).
connect_start_phonesim VANTREL_GUI_PHONESIM_REMOTE_PORT remote
mkdir -p "$connect_peer_dir/remote/root/Pictures/Camera"
head -c 1500 /dev/zero >"$connect_peer_dir/remote/root/Pictures/Camera/p1.jpg"
head -c 3000 /dev/zero >"$connect_peer_dir/remote/root/big.bin"
export VANTREL_GUI_PHONESIM_REMOTE_ROOT="Z:${connect_peer_dir//\//\\}\\remote\\root"
connect_start_phonesim VANTREL_GUI_PHONESIM_USER_PORT user --password-file "$connect_peer_dir/password" \
  --user-id tester --read-only

if [ -x /usr/libexec/bluetooth/obexd ] && [ -f "$root/../shared/peers/obexd-tcp/start_obexd_tcp.sh" ]; then
  connect_obexd_work="$connect_peer_dir/obexd"
  mkdir -p "$connect_obexd_work" "$connect_peer_dir/obexd-root"
  echo "served by obexd" >"$connect_peer_dir/obexd-root/obexd.txt"
  # A port range of its own, away from the end-to-end tests' default.
  export OBEXD_PORT_BASE=$((20000 + RANDOM % 20000))
  if bash "$root/../shared/peers/obexd-tcp/start_obexd_tcp.sh" "$connect_obexd_work" "$connect_peer_dir/obexd-root" \
       >"$connect_peer_dir/obexd-start.log" 2>&1; then
    export VANTREL_GUI_OBEXD_PORT=$((OBEXD_PORT_BASE + 1))
    # The phone pane's phonebook case: obexd's phonebook with a few entries.
    if bash "$root/../shared/peers/obexd-tcp/seed_pbap_map.sh" "$connect_obexd_work" >/dev/null 2>&1; then
      export VANTREL_GUI_OBEXD_PBAP_PORT=$((OBEXD_PORT_BASE + 3))
    fi
  fi
fi

# Starts a Sony Ericsson phonesim on a pty with extra arguments, maps it to COMn of
# this prefix and exports n in the variable named first.
connect_start_cable() { connect_start_maker_cable se "$@"; }

# The same for a phone of the given phonesim cable maker.
connect_start_maker_cable() {
  local maker=$1 variable=$2 name=$3 com=$4; shift 4
  mkdir -p "$connect_peer_dir/$name/root"
  python3 "$root/tools/phonesim/phonesim.py" --root "$connect_peer_dir/$name/root" --cable "$maker" "$@" \
    --pty-link "$connect_peer_dir/$name/tty" >"$connect_peer_dir/$name/stderr.txt" 2>&1 &
  connect_peer_pids+=($!)
  local i
  for i in $(seq 1 50); do [ -e "$connect_peer_dir/$name/tty" ] && break; sleep 0.1; done
  if [ -e "$connect_peer_dir/$name/tty" ] &&
     "$root/tools/wine-com-map" "COM$com" "$connect_peer_dir/$name/tty" >>"$connect_peer_dir/com-map.log" 2>&1; then
    connect_com_maps+=("COM$com")
    export "$variable=$com"
    return 0
  fi
  echo "run-gui-tests: no $name cable phone on COM$com: $(cat "$connect_peer_dir/com-map.log" "$connect_peer_dir/$name/stderr.txt" 2>/dev/null | tr '\n' ' ')"
  return 1
}

# The cable phone, on COM7.
connect_start_cable VANTREL_GUI_CABLE_COM cable 7
# A second one that hangs up a few bytes into the OBEX session (during the
# capability object), on COM8: the link's loss ends the session.
connect_start_cable VANTREL_GUI_HANGUP_COM hangup 8 --fault hangup-after=100
# One that answers slowly (each reply byte by byte, 300 ms apart), on COM9: every
# probe of the serial search takes seconds, long enough to press Stop.
connect_start_cable VANTREL_GUI_SLOW_COM slow 9 --reply-pieces bytes --reply-gap-ms 300

# The cable cases' phones, each on its own COM port, with a folder two levels down
# holding one file: a Samsung without OBEX (AT file commands) on COM21, an LG
# (LG's framed file protocol; the root's folders are its storage categories) on
# COM22, a Nokia on a DKU-5 cable (OBEX inside FBUS frames) on COM23.
#   VANTREL_GUI_<MAKER>_COM    the COM number (unset when unmapped)
#   VANTREL_GUI_<MAKER>_ROOT   the phone's file tree, as a Windows path
connect_start_maker_phone() {
  local maker=$1 upper=$2 com=$3 nested=$4
  mkdir -p "$connect_peer_dir/$maker/root/$nested"
  head -c 5000 /dev/urandom >"$connect_peer_dir/$maker/root/$nested/inside.bin"
  if connect_start_maker_cable "$maker" "VANTREL_GUI_${upper}_COM" "$maker" "$com"; then
    export "VANTREL_GUI_${upper}_ROOT=Z:${connect_peer_dir//\//\\}\\$maker\\root"
  fi
}
connect_start_maker_phone samsung SAMSUNG 21 Images/Camera
connect_start_maker_phone lg LG 22 Other/Sub
connect_start_maker_phone nokia-dku5 NOKIA 23 Gallery/Images

# TCP connects that stay pending (slow_accept.py): one held for good, one let
# through to phonesim once the driver creates the release file.
#   VANTREL_GUI_SLOW_TCP_PORTS     "HELD,RELEASED"
#   VANTREL_GUI_SLOW_TCP_RELEASE   the release file, as a Windows path
python3 "$root/tests/gui/slow_accept.py" "$connect_peer_dir/slow-ports" "$connect_peer_dir/slow-release" \
  "$VANTREL_GUI_PHONESIM_PORT" >"$connect_peer_dir/slow-accept.log" 2>&1 &
connect_peer_pids+=($!)
for _ in $(seq 1 50); do [ -s "$connect_peer_dir/slow-ports" ] && break; sleep 0.1; done
if [ -s "$connect_peer_dir/slow-ports" ]; then
  export VANTREL_GUI_SLOW_TCP_PORTS=$(cat "$connect_peer_dir/slow-ports")
  export VANTREL_GUI_SLOW_TCP_RELEASE="Z:${connect_peer_dir//\//\\}\\slow-release"
fi
