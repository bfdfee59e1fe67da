#!/usr/bin/env bash
# Idle cost of the running app: CPU time, resident memory and context switches
# (a proxy for wakeups) over a quiet period, with the tray icon shown and no window open.
# Usage: bench/measure_idle.sh [seconds] [binary]   (default 60, the app)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
binary=${2:-build/release/brindlewave}
if [ -z "${BRINDLEWAVE_IN_DESKTOP:-}" ]; then
  scripts/setup tests # the private desktop
  cmake --preset release >/dev/null
  cmake --build --preset release --target brindlewave bare_tray >/dev/null
  export BRINDLEWAVE_IN_DESKTOP=1
  exec dbus-run-session -- scripts/desktop-env "$0" "$seconds" "$binary"
fi

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home/.config/Brindlewave"
printf '[General]\nhasCompletedOnboarding=true\n' > "$home/.config/Brindlewave/Brindlewave.conf"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "$binary" &
pid=$!
sleep 5 # launch sequence done, settled

read_stat() {
  awk '{print $14 + $15}' "/proc/$pid/stat"
  awk '/^VmRSS/ {print $2}' "/proc/$pid/status"
}
# "tid voluntary involuntary", one line per thread.
read_switches() {
  for t in /proc/"$pid"/task/*; do
    awk -v tid="${t##*/}" '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2}
      END {print tid, v, n}' "$t/status" 2>/dev/null || true
  done
}
{ read -r t0; read -r _; } < <(read_stat)
switches0=$(read_switches)
sleep "$seconds"
{ read -r t1; read -r rss; } < <(read_stat)
switches1=$(read_switches)
# Per thread, so a thread that ends during the period does not count negative;
# a thread that starts during it counts from zero.
read -r vol invol < <(awk 'NR == FNR {v[$1] = $2; n[$1] = $3; next}
  {dv += $2 - v[$1]; dn += $3 - n[$1]} END {print dv + 0, dn + 0}' \
  <(echo "$switches0") <(echo "$switches1"))
hz=$(getconf CLK_TCK)
echo "idle seconds:          $seconds"
echo "CPU time:              $(awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN {printf "%.2f s", d / hz}')"
echo "resident memory:       $(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}') MB ($rss kB)"
echo "context switches:      $vol voluntary, $invol involuntary (threads alive at the end)"
# Which threads woke up, by name.
awk 'NR == FNR {v[$1] = $2; next} $2 - v[$1] > 0 {print $1, $2 - v[$1]}' \
  <(echo "$switches0") <(echo "$switches1") | while read -r tid n; do
  echo "  $(cat "/proc/$pid/task/$tid/comm" 2>/dev/null || echo "thread $tid"): $n voluntary"
done
