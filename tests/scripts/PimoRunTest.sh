#!/usr/bin/env bash
# `./pimo run` stops the widget host it started, however PimoMac ends: the script's run function is
# driven with a stand-in host and a stand-in PimoMac that record their process ids, and every case
# waits (bounded) until the host has gone. Only processes this test started are looked at or ended.
#   usage: PimoRunTest.sh <path of the pimo script>
set -euo pipefail
script="$(readlink -f "$1")"
work="$(mktemp -d)"
failures=0

cleanup() {
  for file in "$work"/*.pid; do
    [ -e "$file" ] && kill -KILL "$(cat "$file")" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/host" <<SCRIPT
#!/bin/sh
echo \$\$ >"$work/host.pid.tmp" && mv "$work/host.pid.tmp" "$work/host.pid"
exec sleep 300
SCRIPT
cat >"$work/app" <<SCRIPT
#!/bin/sh
echo \$\$ >"$work/app.pid.tmp" && mv "$work/app.pid.tmp" "$work/app.pid"
while [ ! -e "$work/host.pid" ]; do sleep 0.01; done
case "\$1" in
  quit) exit 0 ;;
  fail) exit 3 ;;
  crash) kill -SEGV \$\$ ;;
  killed) kill -KILL \$\$ ;;
  hang) exec sleep 300 ;;
esac
SCRIPT
chmod +x "$work/host" "$work/app"

# Whether the process lives (a zombie waiting to be reaped does not).
alive() {
  local state
  state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)" || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Waits up to 20 s for the file, or for the process to end.
wait_for_file() {
  for _ in $(seq 2000); do [ -e "$1" ] && return 0; sleep 0.01; done
  return 1
}
wait_until_gone() {
  for _ in $(seq 2000); do alive "$1" || return 0; sleep 0.01; done
  return 1
}

check() {
  local name="$1" expected_status="$2" status=0
  shift 2
  if [ "$expected_status" != "-" ] && [ "$status_seen" != "$expected_status" ]; then
    echo "FAIL $name: the script ended with $status_seen, not $expected_status"
    failures=$((failures + 1))
  fi
  if ! wait_for_file "$work/host.pid"; then
    echo "FAIL $name: the host never started"
    failures=$((failures + 1))
  elif ! wait_until_gone "$(cat "$work/host.pid")"; then
    echo "FAIL $name: the widget host still runs"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
  [ -e "$work/app.pid" ] && kill -KILL "$(cat "$work/app.pid")" 2>/dev/null || true
  rm -f "$work/host.pid" "$work/app.pid"
}

# The shell starts with default signal dispositions, whatever the test's own were.
run_script() {
  exec env --default-signal bash -c 'source "$1"; shift; run_beside_widget_host "$@"' run "$script" \
    "$work/host" "$work/app" "$@"
}

# PimoMac ends by itself: quit, an error status, a crash, a SIGKILL.
for how in quit:0 fail:3 crash:139 killed:137; do
  status_seen=0
  (run_script "${how%%:*}") || status_seen=$?
  check "PimoMac ends by $how" "${how##*:}"
done

# The script itself is ended while PimoMac runs: by SIGTERM, and by SIGKILL (no trap can run).
for signal in TERM KILL; do
  (run_script hang) &
  runner=$!  # the script's own shell, as run_script ends in exec
  wait_for_file "$work/app.pid"
  wait_for_file "$work/host.pid"
  kill -"$signal" "$runner"
  status_seen=0
  wait "$runner" || status_seen=$?
  check "the script gets SIG$signal" -
done

# Without a host nothing is started and PimoMac's status is the script's.
status_seen=0
bash -c 'source "$1"; shift; run_beside_widget_host "" sh -c "exit 5"' run "$script" || status_seen=$?
if [ "$status_seen" = 5 ]; then echo "ok   no host"; else echo "FAIL no host: status $status_seen"; failures=$((failures + 1)); fi

exit $((failures > 0))
