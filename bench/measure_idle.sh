#!/usr/bin/env bash
# Idle cost of the running app: CPU time, resident memory and context switches
# (a proxy for wakeups) over a quiet period, with the tray icon shown and no window open.
# Usage: bench/measure_idle.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if [ -z "${BRINDLEWAVE_IN_DESKTOP:-}" ]; then
  scripts/setup
  cmake --preset release >/dev/null
  cmake --build --preset release --target brindlewave >/dev/null
  export BRINDLEWAVE_IN_DESKTOP=1
  exec dbus-run-session -- scripts/desktop-env "$0" "$seconds"
fi

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home/.config/Brindlewave"
printf '[General]\nhasCompletedOnboarding=true\n' > "$home/.config/Brindlewave/Brindlewave.conf"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" build/release/brindlewave &
pid=$!
sleep 5 # launch sequence done, settled

read_stat() {
  local ticks vol invol rss
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
  invol=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  echo "$ticks $vol $invol $rss"
}
read -r t0 v0 i0 _ < <(read_stat)
sleep "$seconds"
read -r t1 v1 i1 rss < <(read_stat)
hz=$(getconf CLK_TCK)
echo "idle seconds:          $seconds"
echo "CPU time:              $(awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN {printf "%.2f s", d / hz}')"
echo "resident memory:       $((rss / 1024)) MB"
echo "context switches:      $((v1 - v0)) voluntary, $((i1 - i0)) involuntary (all threads of the main task)"
