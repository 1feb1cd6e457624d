#!/usr/bin/env bash
# Figures of the sequential paths, one table row each ("figure | value |
# goal | ok/short"), as bench/run collects them:
#   - wall time of the last 10 lines and of the last 100 bytes of a big pipe,
#     over a bare loop of 1024-byte reads on the same pipe (dd bs=1024),
#     A B A B runs, median of each;
#   - peak resident size for the last 10 lines of that pipe;
#   - peak resident size for the last 100,000 lines of it, over twice the
#     size of those lines plus 4 MiB.
#
#     bench/pipe-figures.sh [--quick] RENDLE [INPUT]
#
# Without INPUT a log-like file is generated (64 MiB with --quick, else
# 1 GiB) and kept in build/bench-data.
set -euo pipefail

quick=0
if [[ ${1:-} == --quick ]]; then
  quick=1
  shift
fi
bin=${1:?usage: pipe-figures.sh [--quick] RENDLE [INPUT]}
input=${2:-}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

exec python3 - "$bin" "$quick" "$input" "$root" <<'EOF'
import os, statistics, subprocess, sys, time

BIN, QUICK, INPUT, ROOT = sys.argv[1], sys.argv[2] == "1", sys.argv[3], sys.argv[4]


def row(figure, value, goal_text, ok):
    print("%s | %.3f | %s | %s" % (figure, value, goal_text,
                                   "ok" if ok else "short"), flush=True)


def make_input():
    size = (64 << 20) if QUICK else (1 << 30)
    data = os.path.join(ROOT, "build", "bench-data")
    os.makedirs(data, exist_ok=True)
    path = os.path.join(data, "pipe-%d.log" % size)
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return path
    lines, n, i = [], 0, 0
    while n < (8 << 20):
        line = "2026-12-20T10:%02d:%02d.%06d host%d GET /api/v1/items/%d %d\n" % (
            (i // 60) % 60, i % 60, (i * 7919) % 1000000, i % 17, i % 9973,
            (i * 31) % 5000)
        lines.append(line)
        n += len(line)
        i += 1
    chunk = "".join(lines).encode()
    with open(path + ".tmp", "wb") as f:
        written = 0
        while written < size:
            f.write(chunk)
            written += len(chunk)
    os.replace(path + ".tmp", path)
    return path


def through_pipe(src, argv):
    """Runs ARGV with SRC piped in by cat, output discarded; returns the
    wall seconds."""
    t = time.perf_counter()
    cat = subprocess.Popen(["cat", src], stdout=subprocess.PIPE)
    p = subprocess.Popen(argv, stdin=cat.stdout, stdout=subprocess.DEVNULL)
    cat.stdout.close()
    status = p.wait()
    cat.wait()
    elapsed = time.perf_counter() - t
    if status != 0:
        sys.exit("%s failed with status %d" % (" ".join(argv), status))
    return elapsed


def peak_rss_kib(src, argv):
    """Peak resident size of ARGV on SRC piped in, in KiB.  GNU time starts
    the program from its own small process, so the figure is not inflated
    by the memory of this script, which a child inherits until it execs."""
    out = os.path.join(ROOT, "build", "bench-data", "pipe-rss.txt")
    through_pipe(src, ["/usr/bin/time", "-f", "%M", "-o", out] + argv)
    with open(out) as f:
        return int(f.read().split()[-1])


def side_by_side(src, argv_a, argv_b, reps):
    a, b = [], []
    through_pipe(src, argv_a)  # warm the page cache and the binaries
    through_pipe(src, argv_b)
    for _ in range(reps):
        a.append(through_pipe(src, argv_a))
        b.append(through_pipe(src, argv_b))
    return statistics.median(a) / statistics.median(b)


src = INPUT or make_input()
reps = 5 if QUICK else 9
tag = "%d MiB" % (os.path.getsize(src) >> 20)
dd = ["dd", "bs=1024", "of=/dev/null", "status=none"]

for label, args in (("last 10 lines", []), ("last 100 bytes", ["-c100"])):
    r = side_by_side(src, [BIN] + args, dd, reps)
    row("sequential: %s of a %s pipe / dd bs=1024 on it" % (label, tag), r,
        "<= 1.1", r <= 1.1)

if not os.access("/usr/bin/time", os.X_OK):
    sys.exit("no /usr/bin/time: memory figures skipped")

kib = max(peak_rss_kib(src, [BIN]) for _ in range(3))
row("sequential: peak RSS, last 10 lines of a %s pipe (MiB)" % tag, kib / 1024,
    "< 4", kib < 4096)

n = 100000
lines_bytes = len(subprocess.run([BIN, "-n%d" % n, src], check=True,
                                 capture_output=True).stdout)
kib = max(peak_rss_kib(src, [BIN, "-n%d" % n]) for _ in range(3))
limit = 2 * lines_bytes / 1024 + 4096
row("sequential: peak RSS, last 100,000 lines of a pipe / (2 x lines + 4 MiB)",
    kib / limit, "<= 1.0", kib <= limit)
EOF
