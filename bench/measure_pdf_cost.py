#!/usr/bin/env python3
"""Whole-process CPU of reading one PDF, builds A/B interleaved.

    bench/measure_pdf_cost.py PDF ROUNDS BINARY [BINARY ...]

Each round starts every build afresh, in turn, on a private X server with a
fresh home, hands it the PDF through a brindlewave://transcribe link, waits for
the transcript, quits the app and reads the process's user and system CPU and
peak memory from its resource usage. Prints each run and the medians.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse


def free_display():
    for n in range(300, 360):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return n
    sys.exit("measure_pdf_cost: no free X display between :300 and :359")


def run_once(binary, pdf):
    work = tempfile.mkdtemp(prefix="pdf-cost-")
    home, runtime, inbox = (os.path.join(work, d) for d in ("home", "run", "in"))
    os.makedirs(os.path.join(home, ".config/Brindlewave"))
    os.makedirs(os.path.join(home, ".local/share/Brindlewave"))
    os.makedirs(runtime, mode=0o700)
    os.makedirs(inbox)
    with open(os.path.join(home, ".config/Brindlewave/Brindlewave.conf"), "w") as f:
        f.write("[General]\nhasCompletedOnboarding=true\nlanguage=en\n")
    display = free_display()
    env = dict(os.environ, DISPLAY=f":{display}", HOME=home, XDG_RUNTIME_DIR=runtime)
    for v in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(v, None)
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{display}"):
                break
            time.sleep(0.05)
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        log = os.path.join(home, ".local/share/Brindlewave/debug.log")
        for _ in range(600):
            if os.path.exists(log) and "Ready!" in open(log, errors="replace").read():
                break
            time.sleep(0.05)
        else:
            sys.exit(f"measure_pdf_cost: {binary} never logged Ready!")
        target = os.path.join(inbox, "doc.pdf")
        shutil.copy(pdf, target)
        subprocess.run([binary, "brindlewave://transcribe?path=" + urllib.parse.quote(target)], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        out = target[:-4] + ".txt"
        while not (os.path.exists(out) and os.path.getsize(out) > 0):
            if app.poll() is not None:
                sys.exit(f"measure_pdf_cost: {binary} ended before writing the transcript")
            time.sleep(0.05)
        app.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(app.pid, 0)
        app.returncode = status
        return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024
    finally:
        if app is not None and app.returncode is None:
            app.kill()
            app.wait()
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    pdf, rounds, binaries = os.path.abspath(sys.argv[1]), int(sys.argv[2]), [os.path.abspath(b) for b in sys.argv[3:]]
    cpu = {b: [] for b in binaries}
    peak = {b: [] for b in binaries}
    for r in range(rounds):
        # Alternate which build goes first, so neither always runs on a cold cache.
        order = binaries if r % 2 == 0 else list(reversed(binaries))
        for b in order:
            c, m = run_once(b, pdf)
            cpu[b].append(c)
            peak[b].append(m)
            print(f"round {r + 1} {b}: {c:.2f} s CPU, {m:.1f} MB peak", flush=True)
    for b in binaries:
        print(f"{b}: median {statistics.median(cpu[b]):.2f} s CPU, {statistics.median(peak[b]):.1f} MB peak")


if __name__ == "__main__":
    main()
