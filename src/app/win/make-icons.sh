#!/bin/bash
# Makes the program's icons from the Tango icon theme (public domain, Debian's
# tango-icon-theme) with rsvg-convert and icotool: each .ico holds 16 to 48 pixels
# with an alpha channel, so the program can pick the size its DPI needs.
#   make-icons.sh OUTPUT-FOLDER
set -euo pipefail
out=$1
tango=/usr/share/icons/Tango/scalable
mkdir -p "$out"
make_icon() {  # NAME SVG
    local name=$1 svg=$tango/$2 pngs=()
    [ -f "$svg" ] || { echo "make-icons: $svg missing (install tango-icon-theme)" >&2; exit 1; }
    for size in 16 20 24 32 48; do
        rsvg-convert -w "$size" -h "$size" -o "$out/$name-$size.png" "$svg"
        pngs+=("$out/$name-$size.png")
    done
    icotool -c -o "$out/$name.ico" "${pngs[@]}"
    rm -f "${pngs[@]}"
}
make_icon vantrel devices/multimedia-player.svg
make_icon connect devices/network-wired.svg
make_icon disconnect actions/process-stop.svg
make_icon local-browser places/folder.svg
make_icon log apps/accessories-text-editor.svg
make_icon status-offline status/network-offline.svg
make_icon status-idle status/network-idle.svg
make_icon status-active status/network-transmit-receive.svg
