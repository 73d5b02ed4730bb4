#!/usr/bin/env bash
# `./pimo run`'s run step with the real PimoMac and widget host: Ctrl-C at the terminal (SIGINT to
# the script's process group) and a SIGINT to the script alone quit PimoMac as SIGTERM does. PimoMac
# runs catching SIGINT, says it quits on it and ends with 0, which is the script's status, and the
# host is gone. Each case waits (bounded) for PimoMac's start-up line, then for PimoMac and the host
# to end. It needs the headless session of ./pimo test (a display with a tray, a session bus); each
# start has a home of its own. Only processes this test started are looked at or ended.
#   usage: PimoRunAppTest.sh <path of the pimo script> <PimoMac> <pimo-widget-host>
set -euo pipefail
script="$(readlink -f "$1")"
app="$(readlink -f "$2")"
host="$(readlink -f "$3")"
if [ -z "${DISPLAY:-}" ] || [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "FAIL no display or session bus: run inside ./pimo test"
  exit 1
fi
work="$(mktemp -d)"
failures=0
runner=""

cleanup() {
  [ -z "$runner" ] || kill -KILL -- "-$runner" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Whether the process lives (a zombie waiting to be reaped does not).
alive() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat="${stat##*) }"
  [ -n "$stat" ] && [ "${stat%% *}" != Z ] && [ "${stat%% *}" != X ]
}

# Each waits up to 120 s (a sanitizer build starts slowly on a busy machine), checking often.
wait_until_gone() {
  for _ in $(seq 2400); do alive "$1" || return 0; sleep 0.05; done
  return 1
}
wait_for_line() {
  for _ in $(seq 2400); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}
# The process of the script or of its children that runs the program, once it runs it.
running() {
  local process
  for _ in $(seq 2400); do
    for process in "$runner" $(cat "/proc/$runner/task/$runner/children" 2>/dev/null); do
      [ "$(readlink "/proc/$process/exe" 2>/dev/null)" != "$1" ] || { echo "$process" && return 0; }
    done
    sleep 0.05
  done
  return 1
}

# Whether the process catches the signal and does not ignore it, by the kernel's status lines.
catches() {
  local bit=$((1 << ($(kill -l "$2") - 1))) caught="" ignored=""
  while read -r field value; do
    case "$field" in
      SigCgt:) caught=$((16#$value)) ;;
      SigIgn:) ignored=$((16#$value)) ;;
    esac
  done <"/proc/$1/status"
  ((caught & bit)) && ! ((ignored & bit))
}

# Ends what the case started, at once.
end_case() {
  kill -KILL -- "-$runner" 2>/dev/null || true
  wait "$runner" || true
  runner=""
}

# Starts the run step in a home of its own, sends SIGINT to the script's process group or to the
# script alone once PimoMac has started, and checks how it ends.
quit_case() {
  local to="$1" name="$2" home="$work/home-$1" log="$work/$1.log" app_pid host_pid status=0
  mkdir -p "$home/.config" "$home/.local/share"
  mkdir -p -m 700 "$home/run"
  # The script's shell with default signal dispositions, as the leader of a process group of its
  # own, as a terminal's shell starts a command.
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb env --default-signal setsid \
    bash -c 'source "$1"; shift; run_beside_widget_host "$@"' run "$script" "$host" "$app" >"$log" 2>&1 &
  runner=$!
  if ! wait_for_line "$log" "[Startup] 4" || ! app_pid="$(running "$app")" ||
    ! host_pid="$(running "$host")"; then
    fail "$name: PimoMac and the host never came up; the script printed: $(cat "$log")"
    end_case
    return
  fi
  if ! catches "$app_pid" INT; then
    fail "$name: PimoMac runs without catching SIGINT"
    end_case
    return
  fi
  if [ "$to" = group ]; then kill -INT -- "-$runner"; else kill -INT "$runner"; fi
  if ! wait_until_gone "$runner"; then
    fail "$name: the script does not end"
    end_case
    return
  fi
  wait "$runner" || status=$?
  runner=""
  if [ "$status" != 0 ]; then
    fail "$name: the script ended with $status; it printed: $(cat "$log")"
  elif ! grep -qF "[App] quitting on SIGINT" "$log"; then
    fail "$name: PimoMac did not quit on SIGINT; the script printed: $(cat "$log")"
  elif ! wait_until_gone "$host_pid"; then
    fail "$name: the widget host still runs"
    kill -KILL "$host_pid"
  else
    echo "ok   $name"
  fi
}

quit_case group "SIGINT to the script's process group (Ctrl-C)"
quit_case script "SIGINT to the script alone"

exit $((failures > 0))
