#!/usr/bin/env bash
# Measurements of the road a user walks, on a private desktop (Xvfb, PulseAudio
# with a pipe source as the microphone of the dictations, a session bus with a
# keyring), release build:
#   1. process start to `ready` (log line "Ready!"), five launches after a first one;
#   2. idle resident memory, CPU and context switches over 60 s (measure_idle.sh),
#      beside a bare Qt tray icon (bench/bare_tray.cpp) measured the same way;
#   3. key-up to the first byte of the upload on the wire, 60 s recording;
#   4. the last byte of the polishing reply to Ctrl+V posted;
#   5. key-down to the first sample a recording holds, key-up to its last.
# Usage: bench/measure_road.sh     (on a machine scripts/setup prepared; takes about 3 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${BRINDLEWAVE_IN_DESKTOP:-}" ]; then
  scripts/setup tests # the private desktop
  cmake --preset release >/dev/null
  cmake --build --preset release --target brindlewave bare_tray measure_road >/dev/null
  export BRINDLEWAVE_IN_DESKTOP=1
  exec dbus-run-session -- scripts/desktop-env "$0" "$@"
fi

echo "== process start to ready (1 s launch delay included)"
python3 - build/release/brindlewave <<'EOF'
import os, shutil, statistics, subprocess, sys, tempfile, time

binary = sys.argv[1]
home = tempfile.mkdtemp()
runtime = tempfile.mkdtemp()
os.makedirs(home + "/.config/Brindlewave")
with open(home + "/.config/Brindlewave/Brindlewave.conf", "w") as f:
    f.write("[General]\nhasCompletedOnboarding=true\n")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
           XDG_DATA_HOME=home + "/.local/share", XDG_RUNTIME_DIR=runtime)
log = home + "/.local/share/Brindlewave/debug.log"

def launch():
    try:
        os.remove(log)
    except FileNotFoundError:
        pass
    start = time.monotonic()
    app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready = None
    while time.monotonic() - start < 20:
        try:
            with open(log, "rb") as f:
                if b"] Ready!\n" in f.read():
                    ready = time.monotonic() - start
                    break
        except FileNotFoundError:
            pass
        time.sleep(0.001)
    time.sleep(1)  # what the launch started (the desktop's tools) finishes
    app.terminate()
    app.wait()
    if ready is None:
        sys.exit("the app did not log Ready! within 20 s")
    return ready * 1000

# The first launch writes the desktop entry and the file-manager actions and
# registers the scheme; every later launch finds them in place.
first = launch()
times = [launch() for _ in range(5)]
shutil.rmtree(home, ignore_errors=True)
shutil.rmtree(runtime, ignore_errors=True)
print("start to ready:        %.0f ms median (%.0f .. %.0f ms over %d launches); aim: 1000 + under 50 ms"
      % (statistics.median(times), min(times), max(times), len(times)))
print("first launch:          %.0f ms (writes the desktop entry and the file-manager actions)" % first)
EOF

echo "== idle (aim: 0 s CPU, no periodic wakeups, resident memory within 15 % of the bare tray icon)"
app=$(bench/measure_idle.sh 60)
echo "$app"
echo "-- bare Qt tray icon, same desktop"
bare=$(bench/measure_idle.sh 20 build/release/bare_tray)
echo "$bare" | grep 'resident memory'
kb() { sed -n 's/.*resident memory: .*(\([0-9]*\) kB).*/\1/p' <<<"$1"; }
awk -v a="$(kb "$app")" -v b="$(kb "$bare")" \
  'BEGIN {printf "resident memory ratio: %.2f (app %.1f MB / bare tray %.1f MB); aim: at most 1.15\n", a / b, a / 1024, b / 1024}'

echo "== dictation road"
# The microphone is a pipe source that measure_road feeds at the clock's pace
# with a counter as the samples' values. PulseAudio reads the FIFO only while
# the source has a reader, so one stays on it throughout: writes never wait and
# a recording gets what was made while it ran (a tone source renders about 2 s
# ahead: a 2 s recording got a backlog or no samples at all).
fifo="$XDG_RUNTIME_DIR/road.fifo"
pactl load-module module-pipe-source source_name=road file="$fifo" format=float32le rate=16000 channels=1 >/dev/null
pactl set-default-source road
# Qt 6.4 marks none of PulseAudio's sources as the default here and takes the
# first one it lists: the desktop's "mic" goes, so that one is the pipe.
pactl unload-module module-virtual-source
parec -d road --raw --format=float32le --rate=16000 --channels=1 >/dev/null &
drain=$!
trap 'kill "$drain" 2>/dev/null' EXIT
build/release/measure_road "$fifo"
