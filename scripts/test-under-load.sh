#!/usr/bin/env bash
# Runs the whole `./pimo test` while every core and the disk are kept busy, to show that no test
# passes or fails by the machine's speed. The processor load is stress-ng's CPU workers when
# stress-ng is installed (Debian package stress-ng), else one busy shell loop per core; the disk
# load is a writer that rewrites a file of its own and syncs it to the disk, over and over, on the
# file system of the tests' temporary files. Both are started here and stopped when the run ends,
# however it ends. Not part of CI: it takes several times as long as a plain run.
#   scripts/test-under-load.sh [workers]    (default: one per core)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

workers="${1:-$(nproc)}"
load=()
scratch="$(mktemp -d)"
stop_load() {
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap stop_load EXIT

if command -v stress-ng >/dev/null 2>&1; then
  stress-ng --cpu "$workers" --quiet &
  load+=($!)
  echo "test-under-load: stress-ng with $workers CPU workers"
else
  for ((i = 0; i < workers; i++)); do
    (while :; do :; done) &
    load+=($!)
  done
  echo "test-under-load: $workers busy loops"
fi
(while :; do dd if=/dev/zero of="$scratch/disk-load" bs=1M count=256 conv=fsync status=none; done) &
load+=($!)
echo "test-under-load: a writer that syncs 256 MiB at a time in $scratch"

start=$SECONDS
status=0
./pimo test || status=$?
echo "test-under-load: ./pimo test ended with status $status after $((SECONDS - start)) s;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
