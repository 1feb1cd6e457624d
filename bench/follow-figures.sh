#!/usr/bin/env bash
# Figures of the follow loop, one table row each ("figure | value | goal |
# ok/short"), as bench/run collects them:
#   - CPU time per file per idle pass, 1000 idle files at -s 0.05;
#   - system calls per file per idle pass (when strace is there);
#   - how long an append takes to reach standard output, over the sleep
#     interval (median);
#   - CPU time of following a pseudo-file whose size says 0 (/proc/uptime)
#     for 5 s, over that of following an idle regular file;
#   - CPU time per MiB of following a file appended at full speed, which
#     holds the cost of comparing the last bytes shown on every poll that
#     finds a change;
#   - the same for a file that its writer reserves 64 MiB ahead (ftruncate)
#     and fills in place at full speed, over that of the plain appender: the
#     cost of holding the zero bytes at the end and of the search for the
#     hole that runs to the end.
#
#     bench/follow-figures.sh [--quick] RENDLE
set -euo pipefail

quick=0
if [[ ${1:-} == --quick ]]; then
  quick=1
  shift
fi
bin=${1:?usage: follow-figures.sh [--quick] RENDLE}

exec python3 - "$bin" "$quick" <<'EOF'
import os, random, select, shutil, signal, statistics, subprocess, sys
import tempfile, time

BIN, QUICK = sys.argv[1], sys.argv[2] == "1"
SLEEP = 0.05
N_FILES = 1000


def row(figure, value, goal_text, ok):
    print("%s | %.3f | %s | %s" % (figure, value, goal_text,
                                   "ok" if ok else "short"), flush=True)


def idle_run(files, seconds):
    """Wall and CPU seconds of one run that follows FILES for SECONDS."""
    t0 = time.monotonic()
    p = subprocess.Popen([BIN, "-q", "-n", "0", "-s", str(SLEEP), "-f"] + files,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    os.kill(p.pid, signal.SIGTERM)
    _, _, ru = os.wait4(p.pid, 0)
    p.returncode = 0
    return time.monotonic() - t0, ru.ru_utime + ru.ru_stime


def cpu_per_file_per_pass(files):
    # Two lengths of run: the difference cancels start-up and the opening of
    # the files.  A pass costs its CPU time plus the sleep, so the number of
    # passes in a stretch of wall time W with CPU time C is (W - C) / SLEEP.
    short, long_ = (0.5, 2.0) if QUICK else (1.0, 5.0)
    per = []
    for _ in range(3 if QUICK else 5):
        w1, c1 = idle_run(files, short)
        w2, c2 = idle_run(files, long_)
        dw, dc = w2 - w1, c2 - c1
        passes = (dw - dc) / SLEEP
        if passes > 0:
            per.append(max(dc, 0.0) / passes / len(files))
    return statistics.median(per) * 1e6


def syscalls_per_file_per_pass(files):
    p = subprocess.Popen([BIN, "-q", "-n", "0", "-s", str(SLEEP), "-f"] + files,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # past the initial pass
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as out:
        s = subprocess.Popen(["strace", "-c", "-o", out.name, "-p", str(p.pid)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0 if QUICK else 3.0)
        s.send_signal(signal.SIGINT)
        s.wait()
        p.kill()
        p.wait()
        calls, sleeps = 0, 0
        for line in out.read().splitlines():
            f = line.split()
            if len(f) < 5 or not f[3].isdigit():
                continue
            name = f[-1]
            if name == "total":
                continue
            n = int(f[3])
            # The sleep that the attach interrupted comes back as
            # restart_syscall: it ends a pass like any other.
            if "nanosleep" in name or name == "restart_syscall":
                sleeps += n
            else:
                calls += n
    # The window may cut one pass short at either end; over tens of passes
    # that is within half a percent.
    return calls / sleeps / len(files) if sleeps else float("nan")


def append_latency():
    # The time from an append until its bytes are on the pipe, over the
    # interval.  After each delivery the loop starts a new sleep, so the
    # pause before the next append sets where in the cycle it lands.
    d = tempfile.mkdtemp(prefix="rendle-follow-bench-")
    try:
        path = os.path.join(d, "log")
        with open(path, "w") as f:
            f.write("start\n")
        p = subprocess.Popen([BIN, "-s", str(SLEEP), "-f", path],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        fd = p.stdout.fileno()

        def read_until(needle, timeout=2.0):
            buf = b""
            deadline = time.monotonic() + timeout
            while needle not in buf:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([fd], [], [], left)[0]:
                    raise RuntimeError("no output within %.1f s" % timeout)
                chunk = os.read(fd, 65536)
                if not chunk:
                    raise RuntimeError("rendle ended")
                buf += chunk

        read_until(b"start\n")
        # Phases spread evenly over the cycle, in random order: an append
        # that just misses a pass waits almost a whole interval, one that
        # comes just before a pass almost nothing.
        n = 15 if QUICK else 60
        phases = [(i + 0.5) / n * SLEEP for i in range(n)]
        random.Random(7).shuffle(phases)
        lat = []
        with open(path, "a") as f:
            for i, phase in enumerate(phases):
                time.sleep(phase)
                line = ("line %d\n" % i).encode()
                t0 = time.monotonic()
                f.write(line.decode())
                f.flush()
                read_until(line)
                lat.append(time.monotonic() - t0)
        p.kill()
        p.wait()
        return statistics.median(lat) / SLEEP
    finally:
        shutil.rmtree(d, ignore_errors=True)


d = tempfile.mkdtemp(prefix="rendle-follow-bench-")
try:
    files = []
    for i in range(N_FILES):
        path = os.path.join(d, "f%04d" % i)
        with open(path, "w") as f:
            f.write("line %d\n" % i)
        files.append(path)
    v = cpu_per_file_per_pass(files)
    row("CPU per file per idle pass, %d files at -s %g (us)" % (N_FILES, SLEEP),
        v, "<= 3", v <= 3)
    if shutil.which("strace"):
        v = syscalls_per_file_per_pass(files)
        row("system calls per file per idle pass, %d files" % N_FILES,
            v, "<= 1.0", v <= 1.005)
finally:
    shutil.rmtree(d, ignore_errors=True)

def pseudo_file_cpu():
    # A pseudo-file is idle like a regular file whose status does not change:
    # its size says 0 whatever it holds.  Both runs pay the same start-up,
    # so a CPU time of a millisecond or less counts as one.
    seconds = 2.0 if QUICK else 5.0
    d = tempfile.mkdtemp(prefix="rendle-follow-bench-")
    try:
        regular = os.path.join(d, "log")
        with open(regular, "w") as f:
            f.write("17.42 33.01\n")
        ratios = []
        for _ in range(3):
            _, c_proc = idle_run(["/proc/uptime"], seconds)
            _, c_reg = idle_run([regular], seconds)
            ratios.append(max(c_proc, 1e-3) / max(c_reg, 1e-3))
        return statistics.median(ratios)
    finally:
        shutil.rmtree(d, ignore_errors=True)


if os.path.exists("/proc/uptime"):
    v = pseudo_file_cpu()
    row("CPU of -f /proc/uptime / of -f on an idle regular file",
        v, "<= 2", v <= 2)

def appended_at_full_speed(reserve=False):
    # A writer appends 64 KiB chunks as fast as it can while rendle follows
    # the file into /dev/null; the CPU time of rendle per MiB appended,
    # start-up and the last idle passes included (a millisecond or so).
    # With RESERVE, the writer extends the file 64 MiB at a time with
    # ftruncate and writes the chunks in place, never appending.
    mib = 32 if QUICK else 256
    d = tempfile.mkdtemp(prefix="rendle-follow-bench-")
    try:
        path = os.path.join(d, "log")
        with open(path, "w") as f:
            f.write("start\n")
        per = []
        chunk = (b"x" * 63 + b"\n") * 1024
        for _ in range(3 if QUICK else 5):
            with open(path, "w") as f:
                f.write("start\n")
            p = subprocess.Popen([BIN, "-n", "0", "-s", str(SLEEP), "-f", path],
                                 stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            time.sleep(0.2)
            if reserve:
                fd = os.open(path, os.O_RDWR)
                end = reserved = os.fstat(fd).st_size
                for _ in range(mib * 16):
                    if end + len(chunk) > reserved:
                        reserved += 64 << 20
                        os.ftruncate(fd, reserved)
                    os.pwrite(fd, chunk, end)
                    end += len(chunk)
                os.close(fd)
                size = end
            else:
                with open(path, "ab", buffering=0) as f:
                    for _ in range(mib * 16):
                        f.write(chunk)
                size = os.path.getsize(path)
            # Until rendle has read it all: its offset in /proc.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                try:
                    with open("/proc/%d/fdinfo/3" % p.pid) as info:
                        pos = int(info.readline().split()[1])
                except (OSError, ValueError, IndexError):
                    pos = size
                if pos >= size:
                    break
                time.sleep(0.01)
            os.kill(p.pid, signal.SIGTERM)
            _, _, ru = os.wait4(p.pid, 0)
            p.returncode = 0
            per.append((ru.ru_utime + ru.ru_stime) / mib * 1e6)
        return statistics.median(per)
    finally:
        shutil.rmtree(d, ignore_errors=True)


v = appended_at_full_speed()
row("CPU per MiB, -f on a file appended at full speed (us)", v, "<= 1200",
    v <= 1200)
r = appended_at_full_speed(reserve=True) / v
row("CPU per MiB, -f on a file reserved 64 MiB ahead and filled at full "
    "speed / appended", r, "<= 1.2", r <= 1.2)

v = append_latency()
row("append to stdout, median latency / sleep interval", v, "<= 0.8", v <= 0.8)
EOF
