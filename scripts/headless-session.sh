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

# The tray host is started again should it die, so a later tray test still finds a tray.
(
  trap 'kill "${host:-}" 2>/dev/null; exit 0' TERM
  while :; do
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    host=$!
    wait "$host" || true
    sleep 0.2
  done
) &
tray=$!
cleanup() {
  kill "$tray" 2>/dev/null || true
  rm -rf "$HOME"
}
trap cleanup EXIT
# A loaded machine can take seconds to map the tray's window; the tray tests need it there.
deadline=$((SECONDS + 30))
until xwininfo -name panel >/dev/null 2>&1 || ((SECONDS >= deadline)); do
  sleep 0.1
done
"$@"
