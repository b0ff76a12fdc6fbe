#!/usr/bin/env python3
"""The optimised program's own figures, measured side by side in one run.

  start-up   time from exec to the console's first answer (the engine is active
             by then), against the same binary's `--help`, which loads every
             library and ends before the program's own start-up: the difference
             is the program's own time after the libraries are loaded;
  idle CPU   processor time (user + system) the program uses over N seconds with
             the engine active and nothing happening;
  memory     resident set after start-up and after 100,000 synthetic pointer
             movements through the simulated desktop's event path.

usage: program_figures.py PROGRAM [--idle-seconds N] [--events N] [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def clock_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Program:
    def __init__(self, path, state_root):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.started = time.perf_counter()
        self.process = subprocess.Popen(
            [path, "--console", "--state-root", state_root],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=env, bufsize=0)

    def answer(self):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the program ended")
            if line.startswith(b"ok") or line.startswith(b"error"):
                return line.decode().strip()

    def command(self, text):
        self.process.stdin.write((text + "\n").encode())
        return self.answer()

    def quit(self):
        self.process.stdin.write(b"menu Quit\n")
        self.process.stdin.close()
        return self.process.wait(timeout=60)


def start_up_ms(path, runs):
    own, helps = [], []
    for _ in range(runs):
        begin = time.perf_counter()
        subprocess.run([path, "--help"], stdout=subprocess.DEVNULL, check=True)
        helps.append((time.perf_counter() - begin) * 1000)
        with tempfile.TemporaryDirectory() as root:
            program = Program(path, root)
            program.command("status")
            own.append((time.perf_counter() - program.started) * 1000)
            program.quit()
    return statistics.median(own), statistics.median(helps)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--events", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    start, libraries = start_up_ms(args.program, args.runs)
    print(f"start-up to the engine active: {start:.1f} ms (median of {args.runs}); "
          f"peer `--help` (libraries loaded, no start-up): {libraries:.1f} ms; "
          f"own time {start - libraries:.1f} ms")

    with tempfile.TemporaryDirectory() as root:
        program = Program(args.program, root)
        program.command("status")
        pid = program.process.pid
        time.sleep(1)  # the first launch's own work settles
        rss_start = resident_kib(pid)
        ticks = clock_ticks(pid)
        time.sleep(args.idle_seconds)
        idle_ms = (clock_ticks(pid) - ticks) * 1000 / os.sysconf("SC_CLK_TCK")
        print(f"idle CPU over {args.idle_seconds:.0f} s with the engine active: {idle_ms:.0f} ms "
              f"(resolution {1000 / os.sysconf('SC_CLK_TCK'):.0f} ms)")

        def feed():
            for i in range(args.events):
                program.process.stdin.write(b"moveby 1 0\n" if i % 2 == 0 else b"moveby -1 0\n")
        writer = threading.Thread(target=feed)
        begin = time.perf_counter()
        writer.start()
        for _ in range(args.events):
            program.answer()
        writer.join()
        seconds = time.perf_counter() - begin
        program.command("wait 0.5")
        rss_after = resident_kib(pid)
        print(f"resident memory: {rss_start / 1024:.1f} MiB after start-up, "
              f"{rss_after / 1024:.1f} MiB after {args.events} synthetic events "
              f"({rss_after - rss_start:+d} KiB; {args.events / seconds:.0f} events/s "
              f"through the console)")
        status = program.quit()
        if status != 0:
            print(f"the program ended with status {status}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
