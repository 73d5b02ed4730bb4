#!/usr/bin/env bash
# Compares PimoMac with a bare Qt program in the tray (bench/BareTrayProgram.cpp) inside a headless
# session of its own (Xvfb, trayer, D-Bus, a throw-away keyring): the time from exec to the icon
# being in the tray, and the resident memory 10 s after the start with the panel closed. The two
# programs take turns, `runs` starts each, every one a first start (a fresh HOME), so that a change
# of the machine's load falls on both; the medians and their ratios are printed with the load
# average. Goals: start-up at most 1.5x the bare program pinned to two cores and 1.3x unpinned,
# resident memory at most 1.4x.
# Usage: scripts/bench-tray.sh [--pinned] [runs]
#   --pinned: both programs on two cores: $PIMO_BENCH_CORES (a taskset list such as "2,3") when set,
#   else the first two of the cores this script may run on.
# CI does not run it; it builds the release preset's two programs first.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

if [ -z "${PIMO_BENCH_SESSION:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target PimoMac pimo-bare-tray >/dev/null
  export PIMO_BENCH_SESSION=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    bash scripts/headless-session.sh bash "$0" "$@"
fi

# The first two cores of those this process may run on, as a taskset list.
first_two_cores() {
  python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2]))'
}

pin=()
if [ "${1:-}" = "--pinned" ]; then pin=(taskset -c "${PIMO_BENCH_CORES:-$(first_two_cores)}"); shift; fi
runs="${1:-5}"
settle_seconds=10

# The windows inside the tray: one more while a program's icon is in it.
tray_children() { xwininfo -name panel -tree | grep -c '^ *0x' || true; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One start of the program: "<milliseconds to the icon> <resident kB after the settle time>".
measure() {
  local program="$1" home base started pid shown rss
  home="$(mktemp -d)"
  mkdir -p -m 700 "$home/run"
  base="$(tray_children)"
  started="$(now_ms)"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
    QT_QPA_PLATFORM=xcb "${pin[@]}" "$program" >/dev/null 2>&1 &
  pid=$!
  until [ "$(tray_children)" -gt "$base" ]; do
    if [ $(( $(now_ms) - started )) -gt 30000 ]; then echo "no icon from $program" >&2; kill "$pid"; exit 1; fi
  done
  shown="$(now_ms)"
  sleep $(( settle_seconds - (shown - started) / 1000 ))
  rss="$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  until [ "$(tray_children)" -le "$base" ]; do sleep 0.05; done
  rm -rf "$home"
  echo "$(( shown - started )) $rss"
}

# The median of the first or second field of the lines on standard input.
median_of() { awk -v f="$1" '{ print $f }' | median; }

echo "tray start-up and memory, ${pin[*]:-unpinned}, $(nproc) processors" >&2
bare_lines=() app_lines=()
for run in $(seq "$runs"); do
  bare_lines+=("$(measure build/release/bench/pimo-bare-tray)")
  app_lines+=("$(measure build/release/PimoMac)")
  printf 'run %s: bare tray %s, PimoMac %s (ms kB)\n' "$run" "${bare_lines[-1]}" "${app_lines[-1]}" >&2
done
bare_startup="$(printf '%s\n' "${bare_lines[@]}" | median_of 1)"
bare_rss="$(printf '%s\n' "${bare_lines[@]}" | median_of 2)"
app_startup="$(printf '%s\n' "${app_lines[@]}" | median_of 1)"
app_rss="$(printf '%s\n' "${app_lines[@]}" | median_of 2)"
printf '%-10s start-up %6s ms   resident %7s kB   (median of %s)\n' "bare tray" "$bare_startup" "$bare_rss" "$runs" >&2
printf '%-10s start-up %6s ms   resident %7s kB   (median of %s)\n' "PimoMac" "$app_startup" "$app_rss" "$runs" >&2
startup_goal=1.3
if [ ${#pin[@]} -gt 0 ]; then startup_goal=1.5; fi
awk -v a="$app_startup" -v b="$bare_startup" -v c="$app_rss" -v d="$bare_rss" -v g="$startup_goal" 'BEGIN {
  printf "start-up ratio %.2f (goal at most %s)   resident memory ratio %.2f (goal at most 1.4)\n", a / b, g, c / d }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
