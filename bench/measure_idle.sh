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

# Per-thread context switches ("tid voluntary involuntary"); deltas are taken over
# the threads alive at both samples, since an ended thread takes its counts along.
switches() {
  for t in /proc/"$pid"/task/*; do
    printf '%s %s %s\n' "${t##*/}" \
      "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)" \
      "$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)"
  done
}
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0=$(ticks); s0=$(switches)
sleep "$seconds"
t1=$(ticks); s1=$(switches)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
read -r dv di < <(awk 'NR == FNR {v[$1] = $2; n[$1] = $3; next}
  ($1 in v) && $2 != "" {dv += $2 - v[$1]; di += $3 - n[$1]} END {print dv + 0, di + 0}' \
  <(echo "$s0") <(echo "$s1"))
hz=$(getconf CLK_TCK)
echo "idle seconds:          $seconds"
echo "CPU time:              $(awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN {printf "%.2f s", d / hz}')"
echo "resident memory:       $((rss / 1024)) MB"
echo "context switches:      $dv voluntary, $di involuntary (threads alive throughout)"
