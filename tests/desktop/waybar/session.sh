#!/bin/bash
# A sway session with Waybar and the tray program, for WaybarDesktopTests:
# headless sway, Waybar with config.jsonc and style.css from this folder,
# `tokvane` (the tray program) natively on Wayland, then observer.py, whose
# lines (what the tray item and the bar show) are this script's output.
#   session.sh FIXTURES_DIR [--without-tray]
# Without the tray program, the bar shows the snapshot the test wrote.
# Run as an unprivileged user (sway refuses root) inside dbus-run-session,
# with HOME, XDG_RUNTIME_DIR and PATH (the programs first) set.
set -euo pipefail
fixtures=$1
tray=${2:-}
logs=$XDG_RUNTIME_DIR
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
sway -c "$fixtures/sway.conf" >"$logs/sway.log" 2>&1 &
for _ in $(seq 100); do
  socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' | head -1)
  [ -n "$socket" ] && break
  sleep 0.05
done
[ -n "$socket" ] || { echo "no sway socket"; cat "$logs/sway.log"; exit 1; }
export WAYLAND_DISPLAY=${socket##*/}
waybar -c "$fixtures/config.jsonc" -s "$fixtures/style.css" >"$logs/waybar.log" 2>&1 &
if [ "$tray" != --without-tray ]; then
  QT_QPA_PLATFORM=wayland tokvane >"$logs/tokvane.log" 2>&1 &
fi
exec python3 -u "$fixtures/observer.py"
