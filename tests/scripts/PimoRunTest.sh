#!/usr/bin/env bash
# `./pimo run` stops the widget host it started, however PimoMac ends: the script's run function is
# driven with a stand-in host and a stand-in PimoMac that record their process ids, and every case
# waits (bounded) until the host and PimoMac have gone. A signal that asks the script to end reaches
# PimoMac, which the script waits for. Only processes this test started are looked at or ended.
# The host is told to wait its turn while another host runs.
# Then a copy of the script starts with stand-ins for the package tools and CMake: it says what it
# does before each slow step, asks for the packages once, and a start with nothing to do runs no
# configure step.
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
echo "\$*" >"$work/host.args"
echo \$\$ >"$work/host.pid.tmp" && mv "$work/host.pid.tmp" "$work/host.pid"
exec sleep 300
SCRIPT
# Quits as PimoMac does on SIGTERM, SIGHUP and SIGINT, also when it was started with SIGINT ignored
# (as a shell starts a command in the background): records which one came and ends with 4. It tells
# when it listens.
cat >"$work/quits-on-signal.py" <<SCRIPT
import os, signal
def quit(number, frame):
    with open("$work/app.signal.tmp", "w") as record:
        record.write(signal.Signals(number).name)
    os.rename("$work/app.signal.tmp", "$work/app.signal")
    os._exit(4)
for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
    signal.signal(number, quit)
open("$work/app.listening", "w").close()
while True:
    signal.pause()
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
  quits-on-signal) exec python3 "$work/quits-on-signal.py" ;;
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
  elif [ "$(cat "$work/host.args")" != --wait ]; then
    echo "FAIL $name: the host was started with '$(cat "$work/host.args")', not told to wait its turn"
    failures=$((failures + 1))
  elif ! wait_until_gone "$(cat "$work/host.pid")"; then
    echo "FAIL $name: the widget host still runs"
    failures=$((failures + 1))
  elif ! wait_until_gone "$(cat "$work/app.pid")"; then
    echo "FAIL $name: PimoMac still runs"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
  [ -e "$work/app.pid" ] && kill -KILL "$(cat "$work/app.pid")" 2>/dev/null || true
  rm -f "$work/host.pid" "$work/host.args" "$work/app.pid" "$work/app.listening" "$work/app.signal"
}

# Waits (bounded) for the script sent a signal to end, and notes its status in status_seen; one that
# still runs is killed and fails the case.
end_script() {
  if ! wait_until_gone "$1"; then
    echo "FAIL the script still runs after a signal"
    failures=$((failures + 1))
    kill -KILL "$1"
  fi
  status_seen=0
  wait "$1" || status_seen=$?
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

# A signal that asks the script to end reaches PimoMac, and the script ends once PimoMac has quit,
# with its status.
for signal in TERM HUP INT; do
  (run_script quits-on-signal) &
  runner=$!  # the script's own shell, as run_script ends in exec
  wait_for_file "$work/app.listening"
  kill -"$signal" "$runner"
  end_script "$runner"
  signal_got="$(cat "$work/app.signal" 2>/dev/null || true)"
  if [ "$signal_got" != "SIG$signal" ]; then
    echo "FAIL the script gets SIG$signal: PimoMac got ${signal_got:-no signal}"
    failures=$((failures + 1))
  fi
  check "the script gets SIG$signal and waits for PimoMac to quit" 4
done

# The script itself is ended while PimoMac runs: by SIGTERM, which ends this PimoMac as it comes,
# and by SIGKILL (no trap can run; PimoMac's parent-death signal ends it).
for signal in TERM KILL; do
  (run_script hang) &
  runner=$!  # the script's own shell, as run_script ends in exec
  wait_for_file "$work/app.pid"
  wait_for_file "$work/host.pid"
  kill -"$signal" "$runner"
  end_script "$runner"
  check "the script gets SIG$signal" -
done

# Without a host nothing is started and PimoMac's status is the script's.
status_seen=0
bash -c 'source "$1"; shift; run_beside_widget_host "" sh -c "exit 5"' run "$script" || status_seen=$?
if [ "$status_seen" = 5 ]; then echo "ok   no host"; else echo "FAIL no host: status $status_seen"; failures=$((failures + 1)); fi

# A copy of the script in a tree of its own, with stand-ins that record their calls: dpkg-query
# answers the format it is given for each package named, "installed" unless the file not-installed
# gives the package another status ("unknown": a package it has never heard of); cmake makes a
# configured build folder and a PimoMac that says it ran.
tree="$work/tree"
bin="$work/bin"
mkdir -p "$tree" "$bin"
cp "$script" "$tree/pimo"
echo '{}' >"$tree/CMakePresets.json"
cat >"$bin/dpkg-query" <<SCRIPT
#!/usr/bin/env bash
echo "dpkg-query \$*" >>"$work/calls"
format="\${2#-f=}"
shift 2
found=0
for package in "\$@"; do
  status="\$(sed -n "s/^\$package //p" "$work/not-installed")"
  if [ "\$status" = unknown ]; then
    echo "dpkg-query: no packages found matching \$package" >&2
    found=1
    continue
  fi
  line="\${format//'\${db:Status-Status}'/\${status:-installed}}"
  line="\${line//'\${Package}'/\$package}"
  printf "\$line"
done
exit \$found
SCRIPT
cat >"$bin/cmake" <<SCRIPT
#!/bin/sh
echo "cmake \$*" >>"$work/calls"
case "\$1" in
  --preset) mkdir -p "build/\$2" && touch "build/\$2/build.ninja" "build/\$2/CMakeCache.txt" ;;
  --build) printf '#!/bin/sh\necho "PimoMac ran"\n' >build/release/PimoMac && chmod +x build/release/PimoMac ;;
esac
SCRIPT
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n[ "%s" = sudo ] && exec "$@"\nexit 0\n' "$tool" "$work" "$tool" \
    >"$bin/$tool"
done
chmod +x "$bin"/*

# Starts the copy with the stand-ins (the packages of not-installed given their status) and
# compares what it printed and which calls it made with the expected lines.
start_case() {
  local name="$1" not_installed="$2" expected_output="$3" expected_calls="$4"
  printf '%s' "$not_installed" >"$work/not-installed"
  : >"$work/calls"
  local output
  output="$(PATH="$bin:$PATH" bash "$tree/pimo" run --no-widget-host 2>&1)" || true
  local calls
  calls="$(sed -E 's/ -j [0-9]+ / -j N /' "$work/calls")"
  if [ "$output" != "$expected_output" ]; then
    echo "FAIL $name: the script printed"
    echo "$output"
    failures=$((failures + 1))
  elif [ "$calls" != "$expected_calls" ]; then
    echo "FAIL $name: the calls were"
    echo "$calls"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

query="dpkg-query -W -f=\${db:Status-Status} \${Package}\\n $(bash -c 'source "$1" && echo "${PACKAGES[*]}"' pimo "$tree/pimo")"
build='cmake --build --preset release -j N --target PimoMac'
start_case "a first start configures and builds" "" \
  "$(printf '%s\n' "pimo: checking packages" "pimo: configuring build/release" "pimo: building build/release" \
    "PimoMac ran")" \
  "$(printf '%s\n' "$query" "cmake --preset release" "$build")"
start_case "a start with nothing to do runs no configure step" "" \
  "$(printf '%s\n' "pimo: checking packages" "pimo: building build/release" "PimoMac ran")" \
  "$(printf '%s\n' "$query" "$build")"
touch -d "2001-01-01" "$tree/build/release/CMakeCache.txt"
start_case "changed presets configure again" "" \
  "$(printf '%s\n' "pimo: checking packages" "pimo: configuring build/release" "pimo: building build/release" \
    "PimoMac ran")" \
  "$(printf '%s\n' "$query" "cmake --preset release" "$build")"

# Packages that are not installed, each in its way, are installed together; the others are not.
apt_calls() {
  for call in "update -q" "install -y -q --no-install-recommends $1"; do
    [ "$(id -u)" -eq 0 ] || echo "sudo apt-get $call"  # a user other than root goes through sudo
    echo "apt-get $call"
  done
}
start_case "missing packages are installed in one go" \
  "$(printf '%s\n' "cmake unknown" "xvfb config-files" "trayer not-installed" "xdotool half-installed")" \
  "$(printf '%s\n' "pimo: checking packages" "pimo: installing cmake xvfb trayer xdotool" \
    "pimo: building build/release" "PimoMac ran")" \
  "$(printf '%s\n' "$query" "$(apt_calls "cmake xvfb trayer xdotool")" "$build")"

exit $((failures > 0))
