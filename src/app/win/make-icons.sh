#!/bin/bash
# Makes the program's icons: its own picture (vantrel-phone.svg) and, for the
# tool and status bars, pictures from the Tango icon theme (public domain, Debian's
# tango-icon-theme) with rsvg-convert and icotool: each .ico holds 16 to 48 pixels
# with an alpha channel, so the program can pick the size its DPI needs.
#   make-icons.sh OUTPUT-FOLDER
set -euo pipefail
out=$1
tango=/usr/share/icons/Tango/scalable
mkdir -p "$out"
make_icon() {  # NAME SVG [large]; SVG is a Tango path, or an absolute path to our own drawing
    local name=$1 svg=$2 pngs=()
    [ "${svg#/}" = "$svg" ] && svg=$tango/$svg
    [ -f "$svg" ] || { echo "make-icons: $svg missing (install tango-icon-theme)" >&2; exit 1; }
    for size in 16 20 24 32 48; do
        rsvg-convert -w "$size" -h "$size" -o "$out/$name-$size.png" "$svg"
        pngs+=("$out/$name-$size.png")
    done
    local raw=()
    if [ "${3:-}" = large ]; then
        # The splash's 256-pixel picture, stored as PNG inside the icon.
        rsvg-convert -w 256 -h 256 -o "$out/$name-256.png" "$svg"
        raw=(-r "$out/$name-256.png")
    fi
    icotool -c -o "$out/$name.ico" "${pngs[@]}" "${raw[@]}"
    rm -f "${pngs[@]}" "$out/$name-256.png"
}
# The program's own picture is drawn for this project (vantrel-phone.svg).
make_icon vantrel "$(cd "$(dirname "$0")" && pwd)/vantrel-phone.svg" large
make_icon connect devices/network-wired.svg
make_icon disconnect actions/process-stop.svg
make_icon local-browser places/folder.svg
make_icon log apps/accessories-text-editor.svg
make_icon status-offline status/network-offline.svg
make_icon status-idle status/network-idle.svg
make_icon status-active status/network-transmit-receive.svg
# The status bar's picture of the medium a phone is connected by (TCP shows "connect");
# infrared and the two cables are drawn for this project.
own=$(cd "$(dirname "$0")" && pwd)/device-pictures
make_icon medium-infrared "$own/infrared.svg"
make_icon medium-bluetooth devices/network-wireless.svg
make_icon medium-usb "$own/cable-usb.svg"
make_icon medium-serial "$own/cable-serial.svg"
# The connection manager's 16 device pictures, in the order of DeviceImageIndex;
# the kinds Tango has no picture of are drawn for this project (device-pictures/).
device_pictures=(
    devices/computer.svg            # 0 a computer of another kind
    devices/video-display.svg       # 1 desktop
    places/network-server.svg       # 2 server
    "$own/laptop.svg"               # 3 laptop
    devices/multimedia-player.svg   # 4 handheld
    "$own/phone-cellular.svg"       # 5 mobile phone (and phones of other kinds)
    "$own/phone-cordless.svg"       # 6 cordless phone
    "$own/phone-smart.svg"          # 7 smartphone
    devices/network-wired.svg       # 8 modem or voice gateway
    devices/video-display.svg       # 9 display
    devices/camera-photo.svg        # 10 camera
    devices/camera-video.svg        # 11 display and camera
    devices/printer.svg             # 12 scanner or printer
    devices/network-wireless.svg    # 13 network access point
    "$own/phone-desk.svg"           # 14 a phone of no known kind
    status/dialog-information.svg   # 15 anything else
)
for index in "${!device_pictures[@]}"; do
    make_icon "$(printf 'device-%02d' "$index")" "${device_pictures[$index]}"
done
