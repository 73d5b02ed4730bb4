#!/usr/bin/env bash
# Runs a command inside the headless desktop session the tests expect: called by ./pimo inside
# dbus-run-session and xvfb-run. Gives the run a throw-away HOME, an unlocked gnome-keyring (its
# password must be non-empty, or the daemon tries to open a prompt) and a tray host.
set -euo pipefail
export HOME="$(mktemp -d)"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_RUNTIME_DIR="$HOME/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
eval "$(printf 'pimo-ci' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
tray=$!
cleanup() {
  kill "$tray" 2>/dev/null || true
  rm -rf "$HOME"
}
trap cleanup EXIT
for _ in $(seq 100); do
  xwininfo -name panel >/dev/null 2>&1 && break
  sleep 0.05
done
"$@"
