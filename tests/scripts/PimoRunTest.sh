#!/usr/bin/env bash
# `./pimo run` stops the widget host it started, however PimoMac ends: the script's run function is
# driven with a stand-in host and a stand-in PimoMac that record their process ids, and every case
# waits (bounded) until the host and PimoMac have gone. A signal that asks the script to end quits
# PimoMac, whose status is the script's; one that the script's caller chose to ignore stays ignored.
# Only processes this test started are looked at or ended. The host is told to wait its turn while
# another host runs.
# Then a copy of the script starts with stand-ins for the package tools, CMake and the test session:
# it says what it does before each slow step, asks for the packages once, and a start with nothing
# to do runs no configure step. A signal that asks it to end, in any step, ends that step with what
# it started and then the script, but lets a package install finish first. A second copy waits while
# the first uses the same build folder, also when the first was killed but its build runs on.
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
# Quits as PimoMac does on SIGTERM, SIGHUP and SIGINT, but for one that it was started with ignored,
# which stays ignored (as nohup asks): records which one came first and ends with 4. It records
# which of SIGINT, SIGQUIT, SIGHUP and SIGTERM it found ignored at its start, and tells when it
# listens.
cat >"$work/quits-on-signal.py" <<SCRIPT
import os, signal
def quit(number, frame):
    with open("$work/app.signal.tmp", "w") as record:
        record.write(signal.Signals(number).name)
    os.rename("$work/app.signal.tmp", "$work/app.signal")
    os._exit(4)
ignored = [number for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM)
           if signal.getsignal(number) == signal.SIG_IGN]
with open("$work/app.ignored", "w") as record:
    record.write(" ".join(number.name for number in ignored))
for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
    if number not in ignored:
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

# Whether the process lives (a zombie waiting to be reaped does not). Read without starting a
# process, as it is asked often.
alive() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat="${stat##*) }"
  [ -n "$stat" ] && [ "${stat%% *}" != Z ] && [ "${stat%% *}" != X ]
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
  rm -f "$work/host.pid" "$work/host.args" "$work/app.pid" "$work/app.listening" "$work/app.signal" \
    "$work/app.ignored"
}

# Waits (bounded) for the script to end, and notes its status in status_seen; one that still runs
# is killed and fails the case.
end_script() {
  if ! wait_until_gone "$1"; then
    echo "FAIL the script does not end"
    failures=$((failures + 1))
    kill -KILL "$1"
  fi
  status_seen=0
  wait "$1" || status_seen=$?
}

# The shell starts with default signal dispositions, whatever the test's own were, but for those
# named in `ignored` (as its caller may choose), as the leader of a process group of its own, as a
# terminal's shell starts a command.
ignored=""
run_script() {
  exec env --default-signal ${ignored:+"--ignore-signal=$ignored"} setsid \
    bash -c 'source "$1"; shift; run_beside_widget_host "$@"' run "$script" "$work/host" "$work/app" "$@"
}

# PimoMac ends by itself: quit, an error status, a crash, a SIGKILL.
for how in quit:0 fail:3 crash:139 killed:137; do
  status_seen=0
  (run_script "${how%%:*}") || status_seen=$?
  check "PimoMac ends by $how" "${how##*:}"
done

# A signal that asks the script to end, sent to it alone (as kill does) or to its process group (as
# the terminal does on Ctrl-C or a hang-up), quits PimoMac, and the script ends with PimoMac's
# status. PimoMac starts with SIGINT and SIGQUIT at their defaults, as a command started in the
# foreground, whatever the script did to start it; a signal that the script's caller chose to ignore
# (nohup, a caller that ignores Ctrl-C) stays ignored by PimoMac too, and a SIGTERM after it is the
# signal PimoMac quits on.
quit_rows=(
  # sent  to      ignored by the caller  ignored by PimoMac  PimoMac quits on
  "TERM   script  -                      -                   TERM"
  "HUP    script  -                      -                   HUP"
  "INT    script  -                      -                   INT"
  "INT    group   -                      -                   INT"
  "HUP    group   -                      -                   HUP"
  "HUP    group   HUP                    SIGHUP              TERM"
  "INT    group   INT                    SIGINT              TERM"
  "TERM   script  QUIT                   SIGQUIT             TERM"
)
for row in "${quit_rows[@]}"; do
  read -r signal to caller_ignores expected_ignored expected_signal <<<"$row"
  caller_ignores="${caller_ignores#-}"
  whom="the script"
  [ "$to" = group ] && whom="the script's process group"
  name="SIG$signal to $whom${caller_ignores:+, the script started with SIG$caller_ignores ignored}"
  (ignored="$caller_ignores" && run_script quits-on-signal) &
  runner=$!  # the script's own shell, as run_script ends in exec
  wait_for_file "$work/app.listening"
  ignored_by_app="$(cat "$work/app.ignored" 2>/dev/null || true)"
  if [ "$ignored_by_app" != "${expected_ignored#-}" ]; then
    echo "FAIL $name: PimoMac started with '$ignored_by_app' ignored, not '${expected_ignored#-}'"
    failures=$((failures + 1))
  fi
  target="$runner"
  [ "$to" = group ] && target="-$runner"
  kill -"$signal" -- "$target"
  [ "$expected_signal" = "$signal" ] || kill -"$expected_signal" "$runner"
  end_script "$runner"
  signal_got="$(cat "$work/app.signal" 2>/dev/null || true)"
  if [ "$signal_got" != "SIG$expected_signal" ]; then
    echo "FAIL $name: PimoMac got ${signal_got:-no signal} first, not SIG$expected_signal"
    failures=$((failures + 1))
  fi
  check "$name: PimoMac quits on SIG$expected_signal" 4
done

# The script itself is ended while PimoMac runs: by SIGTERM, which ends this PimoMac as it comes,
# and by SIGKILL, which no program can catch.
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
# configured build folder and a PimoMac that says it ran, and notes "overlap" when it starts a
# build of a folder that another build uses; dbus-run-session, the test session, starts a daemon
# that outlives it (as a session's keyring may) when the file daemon is there. The other stand-ins
# only record their calls.
tree="$work/tree"
bin="$work/bin"
mkdir -p "$tree/scripts" "$bin"
cp "$script" "$tree/pimo"
echo '{}' >"$tree/CMakePresets.json"
: >"$tree/scripts/check-layers.py"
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
# Each other stand-in records its call, and holds there when the file hold gives the start of the
# call's line: it notes its process id in held.pid, starts a process of its own (deep.pid) that ends
# when the file go appears or a signal ends it, waits for go itself, and then records that the call
# finished. While the file slow-end is there, a held call that a signal asks to end records that it
# is ending and ends only once go appears.
cat >"$work/stand-in.sh" <<SCRIPT
call() {
  echo "\$*" >>"$work/calls"
  [ -s "$work/hold" ] || return 0
  case "\$*" in "\$(cat "$work/hold")"*) ;; *) return 0 ;; esac
  if [ -e "$work/slow-end" ]; then
    trap 'echo ending >>"$work/calls"; while [ ! -e "$work/go" ]; do sleep 0.01; done; exit 1' TERM HUP INT
  fi
  env --default-signal sh -c 'echo \$\$ >"$work/deep.pid.tmp" && mv "$work/deep.pid.tmp" "$work/deep.pid"
    while [ ! -e "$work/go" ]; do sleep 0.01; done' &
  echo \$\$ >"$work/held.pid.tmp" && mv "$work/held.pid.tmp" "$work/held.pid"
  while [ ! -e "$work/go" ]; do sleep 0.01; done
  echo "\$*: finished" >>"$work/calls"
}
SCRIPT
cat >"$bin/cmake" <<SCRIPT
#!/bin/sh
. "$work/stand-in.sh"
case "\$1" in
  --preset)
    call cmake "\$@"
    mkdir -p "build/\$2" && touch "build/\$2/build.ninja" "build/\$2/CMakeCache.txt" ;;
  --build)
    [ ! -e "$work/building.\$3" ] || echo overlap >>"$work/calls"
    touch "$work/building.\$3"
    call cmake "\$@"
    if [ "\$3" = release ]; then
      cp "$work/pimomac" build/release/PimoMac
    fi
    rm "$work/building.\$3" ;;
esac
SCRIPT
# The PimoMac that the stand-in cmake builds says that it ran; the first one to find the file
# app.hold takes it and runs on until the file go appears, its process id in running-app.pid.
cat >"$work/pimomac" <<SCRIPT
#!/bin/sh
if [ "\$1" = --help ]; then
  printf 'Usage: %s [options]\\nPimo：托盘里的个人规划助手\\n\\nOptions:\\n  --show-panel  面板\\n' "\$0"
  exit 0
fi
echo "PimoMac ran"
if mv "$work/app.hold" "$work/app.held" 2>/dev/null; then
  echo \$\$ >"$work/running-app.pid.tmp" && mv "$work/running-app.pid.tmp" "$work/running-app.pid"
  while [ ! -e "$work/go" ]; do sleep 0.01; done
fi
SCRIPT
for tool in apt-get sudo git clang-format dbus-run-session ctest; do
  printf '#!/bin/sh\n. "%s/stand-in.sh"\ncall %s "$@"\n[ %s != sudo ] || exec "$@"\n' "$work" "$tool" "$tool" \
    >"$bin/$tool"
done
cat >"$bin/dbus-run-session" <<SCRIPT
#!/bin/sh
. "$work/stand-in.sh"
if [ -e "$work/daemon" ]; then
  setsid sh -c 'echo \$\$ >"$work/daemon.pid.tmp" && mv "$work/daemon.pid.tmp" "$work/daemon.pid"
    exec sleep 300' </dev/null >/dev/null 2>&1 &
fi
call dbus-run-session "\$@"
SCRIPT
chmod +x "$work/pimomac" "$bin"/*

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

# Starts the copy in the background, as a shell starts a command: with default signal dispositions,
# as the leader of a process group of its own; its output goes to the file given, its process id
# to `started`.
start_copy() {
  local output="$1"
  shift
  (PATH="$bin:$PATH" exec env --default-signal setsid bash "$tree/pimo" "$@" >"$work/$output" 2>&1) &
  started=$!
}

# A fresh copy: no build folder, no call recorded, nothing held, the packages of the argument not
# installed.
reset_copy() {
  rm -rf "$tree/build"
  rm -f "$work"/hold "$work"/go "$work"/held.pid "$work"/deep.pid "$work"/building.* "$work"/app.hold \
    "$work"/app.held "$work"/running-app.pid "$work"/daemon "$work"/daemon.pid "$work"/slow-end
  : >"$work/calls"
  printf '%s' "$1" >"$work/not-installed"
}

# Waits up to 20 s for the line in the file, or for any of the lines given.
wait_for_line() {
  local file="$1" patterns=()
  shift
  for line in "$@"; do patterns+=(-e "$line"); done
  for _ in $(seq 2000); do grep -qxF "${patterns[@]}" "$file" 2>/dev/null && return 0; sleep 0.01; done
  return 1
}

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# A signal that asks the copy to end, sent to it alone (as kill does) or to its process group (as
# the terminal does on Ctrl-C or a hang-up), in each step of each command: the step ends with the
# process it started, and then the copy, by that signal and without a further step. A package
# install is left to finish first, and the copy says why it does not end at once.
signal_rows=(
  "TERM script run cmake --preset release"
  "HUP script run cmake --build --preset release"
  "INT group build cmake --build --preset dev"
  "TERM group test cmake --build --preset tsan"
  "HUP script test dbus-run-session"
  "INT script test ctest --test-dir build/tsan"
  "TERM script run apt-get install"
  "INT group build apt-get update"
  "HUP group test apt-get install"
)
for row in "${signal_rows[@]}"; do
  read -r signal to command held <<<"$row"
  name="SIG$signal to the $to of ./pimo $command during $held"
  installing=""
  [ "${held%% *}" = apt-get ] && installing=1
  reset_copy "${installing:+xvfb not-installed}"
  echo "$held" >"$work/hold"
  arguments=("$command")
  [ "$command" = run ] && arguments+=(--no-widget-host)
  start_copy output "${arguments[@]}"
  runner=$started
  if ! wait_for_file "$work/held.pid" || ! wait_for_file "$work/deep.pid"; then
    fail "$name: the copy never came to the step; it printed: $(cat "$work/output")"
    kill -KILL -- "-$runner" 2>/dev/null || true
    touch "$work/go"
    continue
  fi
  target="$runner"
  [ "$to" = group ] && target="-$runner"
  kill -"$signal" -- "$target"
  if [ -n "$installing" ]; then
    wait_for_line "$work/output" "pimo: ending once the package install is done" ||
      fail "$name: the copy never said it ends once the install is done"
    touch "$work/go"
  fi
  end_script "$runner"
  last_call="$(tail -n 1 "$work/calls")"
  if [ "$status_seen" != $((128 + $(kill -l "$signal"))) ]; then
    fail "$name: the copy ended with $status_seen"
  elif [ -n "$installing" ] && [[ "$last_call" != "$held"*": finished" ]]; then
    fail "$name: the install did not finish, or a step came after it: $last_call"
  elif [ -z "$installing" ] && [[ "$last_call" != "$held"* ]]; then
    fail "$name: a step came after it: $last_call"
  elif [ -z "$installing" ] && ! { wait_until_gone "$(cat "$work/held.pid")" &&
    wait_until_gone "$(cat "$work/deep.pid")"; }; then
    fail "$name: what the step started still runs"
  else
    echo "ok   $name"
  fi
  touch "$work/go"
  wait_until_gone "$(cat "$work/held.pid")" || true
  wait_until_gone "$(cat "$work/deep.pid")" || true
done

# A second copy waits while a first one builds in the same build folder, and says so; it builds only
# once that build has ended, also when the first copy was killed outright but its build runs on. A
# second copy asked to end while it waits ends at once; one that builds in another folder waits for
# nothing.
waiting="pimo: waiting for another ./pimo using build/release"
for how in "the first runs on" "the first was killed" "the second is asked to end" "another folder"; do
  name="a second ./pimo while the first builds: $how"
  reset_copy ""
  echo "cmake --build --preset release" >"$work/hold"
  start_copy first.output run --no-widget-host
  first=$started
  if ! wait_for_file "$work/held.pid" || ! wait_for_file "$work/deep.pid"; then
    fail "$name: the first copy never built; it printed: $(cat "$work/first.output")"
    kill -KILL -- "-$first" 2>/dev/null || true
    touch "$work/go"
    continue
  fi
  rm "$work/hold"
  if [ "$how" = "the first was killed" ]; then
    kill -KILL "$first"
    end_script "$first"
  fi
  second_command=(run --no-widget-host)
  [ "$how" = "another folder" ] && second_command=(build)
  start_copy second.output "${second_command[@]}"
  second=$started
  if [ "$how" = "another folder" ]; then
    end_script "$second"
    if [ "$status_seen" != 0 ] || grep -q waiting "$work/second.output" ||
      ! grep -q "^cmake --build --preset dev" "$work/calls"; then
      fail "$name: the second ended with $status_seen; it printed: $(cat "$work/second.output")"
    else
      echo "ok   $name"
    fi
    touch "$work/go"
    end_script "$first"
    continue
  fi
  if ! wait_for_line "$work/second.output" "$waiting"; then
    fail "$name: the second never said it waits; it printed: $(cat "$work/second.output")"
  fi
  if [ "$how" = "the second is asked to end" ]; then
    kill -TERM "$second"
    end_script "$second"
    second_status=$status_seen
  fi
  touch "$work/go"
  [ "$how" = "the first was killed" ] || end_script "$first"
  [ "$how" = "the second is asked to end" ] || { end_script "$second"; second_status=$status_seen; }
  # The second builds and runs PimoMac; asked to end, it ends by SIGTERM and builds nothing.
  expected="0 2 1"
  [ "$how" = "the second is asked to end" ] && expected="143 1 0"
  builds="$(grep -c "^cmake --build --preset release -j [0-9]* --target PimoMac$" "$work/calls" || true)"
  ran="$(grep -cx "PimoMac ran" "$work/second.output" || true)"
  if grep -q overlap "$work/calls"; then
    fail "$name: the second built beside the first"
  elif [ "$second_status $builds $ran" != "$expected" ]; then
    fail "$name: the second ended with $second_status after $builds builds; it printed: $(cat "$work/second.output")"
  else
    echo "ok   $name"
  fi
  wait_until_gone "$(cat "$work/held.pid")" || true
  wait_until_gone "$(cat "$work/deep.pid")" || true
done

# A second ./pimo run while the first one's PimoMac runs builds and runs its own at once: the first
# let go of the build folder before it became PimoMac.
name="a second ./pimo run while the first one's PimoMac runs"
reset_copy ""
touch "$work/app.hold"
start_copy first.output run --no-widget-host
first=$started
if ! wait_for_file "$work/running-app.pid"; then
  fail "$name: the first PimoMac never ran; the first printed: $(cat "$work/first.output")"
else
  start_copy second.output run --no-widget-host
  second=$started
  wait_for_line "$work/second.output" "PimoMac ran" "$waiting" || true
  if ! grep -qxF "PimoMac ran" "$work/second.output"; then
    fail "$name: the second did not run PimoMac; it printed: $(cat "$work/second.output")"
  else
    echo "ok   $name"
  fi
fi
touch "$work/go"
end_script "$first"
[ -z "${second:-}" ] || end_script "$second"

# Only a regular file of this user's is taken as a build folder's lock: anything else at its path
# the copy refuses, saying so, and builds nothing. It follows no link (whose target is neither made
# nor locked) and does not wait on a FIFO for a writer. A file of another user can only be made as
# root; otherwise its row is skipped, and says so.
refused="pimo: build/dev.lock is not a regular file of this user's; remove it"
for how in "a link to a missing file" "a link to a file" "a FIFO" "a file of another user"; do
  name="a build folder lock that is $how"
  reset_copy ""
  mkdir -p "$tree/build"
  lock="$tree/build/dev.lock"
  rm -f "$work/target"
  case "$how" in
    "a link to a missing file") ln -s "$work/target" "$lock" ;;
    "a link to a file") touch "$work/target" && ln -s "$work/target" "$lock" ;;
    "a FIFO") mkfifo "$lock" ;;
    "a file of another user")
      if [ "$(id -u)" -ne 0 ]; then
        echo "skip $name: only root can make a file of another user"
        continue
      fi
      touch "$lock" && chown 65534 "$lock" ;;
  esac
  start_copy output build
  end_script "$started"
  if [ "$status_seen" != 1 ] || ! grep -qxF "$refused" "$work/output"; then
    fail "$name: the copy ended with $status_seen; it printed: $(cat "$work/output")"
  elif grep -q "^cmake" "$work/calls"; then
    fail "$name: the copy built"
  elif [ "$how" = "a link to a missing file" ] && [ -e "$work/target" ]; then
    fail "$name: the link's target was made"
  else
    echo "ok   $name"
  fi
done

# A build folder's lock is this user's alone, so no other user can hold it and keep the owner's
# ./pimo waiting: made with mode 0600, and one left readable by others by an earlier ./pimo is
# closed to them.
for how in "made" "left with mode 0644"; do
  name="a build folder lock $how is the user's alone"
  reset_copy ""
  mkdir -p "$tree/build"
  lock="$tree/build/dev.lock"
  [ "$how" = made ] || { touch "$lock" && chmod 0644 "$lock"; }
  umask_before="$(umask)"
  umask 022  # as a user's shell has it: a lock made with mode 0666 would be readable by all
  start_copy output build
  umask "$umask_before"
  end_script "$started"
  mode="$(stat -c %a "$lock" 2>/dev/null || true)"
  if [ "$status_seen" != 0 ] || [ "$mode" != 600 ]; then
    fail "$name: the copy ended with $status_seen and left the lock with mode ${mode:-none}"
  else
    echo "ok   $name"
  fi
done

# Asked for help, ./pimo says what it does, and ./pimo run then gives PimoMac's options, the line of
# PimoMac's own that names its path left out; it runs nothing. An unknown command gets the usage on
# standard error and fails.
usage_line="usage: ./pimo test | build | run [--no-widget-host] [PimoMac options...]"
help_rows=(
  "0 --help"
  "0 run --help"
  "0 run --no-widget-host --help --show-panel"
  "2 bogus"
)
for row in "${help_rows[@]}"; do
  read -r expected_status arguments <<<"$row"
  name="./pimo $arguments"
  reset_copy ""
  status_seen=0
  # shellcheck disable=SC2086 # the row's words are the arguments
  PATH="$bin:$PATH" bash "$tree/pimo" $arguments >"$work/output" 2>"$work/errors" || status_seen=$?
  printed="$work/output"
  [ "$expected_status" = 0 ] || printed="$work/errors"
  app_help=0
  [ "${arguments%% *}" = run ] && app_help=1
  if [ "$status_seen" != "$expected_status" ]; then
    fail "$name: the script ended with $status_seen; it printed: $(cat "$work/output" "$work/errors")"
  elif ! grep -qxF "$usage_line" "$printed" || ! grep -qF -- "--no-widget-host   start no widget host" "$printed"; then
    fail "$name: no usage of the script's own; it printed: $(cat "$work/output" "$work/errors")"
  elif grep -qF "Usage: " "$work/output" "$work/errors" || grep -qF "PimoMac ran" "$work/output"; then
    fail "$name: PimoMac's usage line, or PimoMac ran; it printed: $(cat "$work/output")"
  elif [ "$app_help" = 1 ] && ! { grep -qxF "  --show-panel  面板" "$work/output" &&
    [ "$(grep -nxF "$usage_line" "$work/output" | cut -d: -f1)" -lt \
      "$(grep -nxF "Pimo：托盘里的个人规划助手" "$work/output" | cut -d: -f1)" ]; }; then
    fail "$name: PimoMac's options do not follow the script's usage; it printed: $(cat "$work/output")"
  elif [ "$app_help" = 0 ] && grep -q "^cmake" "$work/calls"; then
    fail "$name: it built"
  elif [ "$app_help" = 1 ] && grep -q "pimo-widget-host" "$work/calls"; then
    fail "$name: it built the widget host"
  else
    echo "ok   $name"
  fi
done

# ./pimo test hands its build folders' locks to the test session without handing them on: a daemon
# that the session started and that outlives it holds neither folder. Yet the folders stay locked
# while the session runs, also when the copy that started it was killed: a second copy waits.
name="a daemon that outlives ./pimo test's session"
reset_copy ""
touch "$work/daemon"
start_copy output test
end_script "$started"
if [ "$status_seen" != 0 ] || ! wait_for_file "$work/daemon.pid"; then
  fail "$name: the copy ended with $status_seen; it printed: $(cat "$work/output")"
elif ! alive "$(cat "$work/daemon.pid")"; then
  fail "$name: the daemon did not outlive the session"
elif ! flock -n "$tree/build/asan.lock" true || ! flock -n "$tree/build/tsan.lock" true; then
  fail "$name: it holds a build folder"
else
  echo "ok   $name"
fi
kill -KILL "$(cat "$work/daemon.pid")" 2>/dev/null || true

name="a second ./pimo test while the first one's session runs, the first killed"
reset_copy ""
echo "dbus-run-session" >"$work/hold"
start_copy first.output test
first=$started
if ! wait_for_file "$work/held.pid"; then
  fail "$name: the first copy never came to its session; it printed: $(cat "$work/first.output")"
else
  rm "$work/hold"
  kill -KILL "$first"
  end_script "$first"
  start_copy second.output test
  second=$started
  if ! wait_for_line "$work/second.output" "pimo: waiting for another ./pimo using build/asan"; then
    fail "$name: the second never said it waits; it printed: $(cat "$work/second.output")"
  fi
  touch "$work/go"
  end_script "$second"
  sessions="$(grep -v ": finished$" "$work/calls" | grep -c "^dbus-run-session" || true)"
  if [ "$status_seen" != 0 ] || [ "$sessions" != 2 ]; then
    fail "$name: the second ended with $status_seen; it printed: $(cat "$work/second.output")"
  else
    echo "ok   $name"
  fi
fi
touch "$work/go"
wait_until_gone "$(cat "$work/held.pid")" || true
wait_until_gone "$(cat "$work/deep.pid")" || true

# A test session asked to end by a signal that takes its time to end keeps the folders until it has
# ended: the process that holds them for it waits for it, and the copy for that process.
name="SIGTERM to ./pimo test during a test session that ends slowly"
reset_copy ""
echo "dbus-run-session" >"$work/hold"
touch "$work/slow-end"
start_copy output test
if ! wait_for_file "$work/held.pid"; then
  fail "$name: the copy never came to its session; it printed: $(cat "$work/output")"
else
  holder="$(awk '$1 == "PPid:" { print $2 }' "/proc/$(cat "$work/held.pid")/status")"
  kill -TERM "$started"
  if ! wait_for_line "$work/calls" ending; then
    fail "$name: the session was never asked to end"
  elif ! alive "$holder" || flock -n "$tree/build/asan.lock" true; then
    fail "$name: the build folder was let go while the session still ran"
  else
    echo "ok   $name"
  fi
fi
touch "$work/go"
end_script "$started"

exit $((failures > 0))
