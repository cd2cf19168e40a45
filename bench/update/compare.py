#!/usr/bin/env python3
"""Times the update paths against curl, bsdtar, unzip and minisign in one run, on loopback.

Usage: compare.py <bench_update> <bench_update_files> [repeats]. Each round times ours and the
tools back to back, in alternating order, so that a neighbour's load falls on both alike. The
table gives medians over the rounds with their spread (min-max), and our figure as a ratio of
the tool's, round by round: a time ratio below 1 and a throughput ratio above 1 are better."""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.abspath(sys.argv[1])
FILES_BENCH = os.path.abspath(sys.argv[2])
BENCH_VERSION = "版本号:1.0.29"
REPEATS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
PACKAGE_MB = 256
FILES, ARCHIVE_MB = 1000, 200


def timed(command, **kwargs):
    # Writes left over from the round before are not billed to this one.
    os.sync()
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - start


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write_tree(root):
    # Half of each file repeats words (deflates well), half is random (does not).
    rng = random.Random(7)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 9)))
             for _ in range(500)]
    size = ARCHIVE_MB * 1024 * 1024 // FILES
    for i in range(FILES):
        folder = os.path.join(root, "dir%02d" % (i % 20))
        os.makedirs(folder, exist_ok=True)
        text = b" ".join(rng.choice(words) for _ in range(size // 12))[: size // 2]
        with open(os.path.join(folder, "file%04d.bin" % i), "wb") as out:
            out.write(text + os.urandom(size - len(text)))


def rounds(runners):
    """Runs every (name, callable) once per round, the order turned round each round."""
    times = {name: [] for name, _ in runners}
    for i in range(REPEATS):
        for name, run in (runners if i % 2 == 0 else runners[::-1]):
            times[name].append(run())
    return times


def spread(values, form):
    return (form + " (" + form + "-" + form + ")") % (statistics.median(values), min(values),
                                                        max(values))


def row(figure, ours, tool_name, tool, unit, throughput, target):
    """One line of the table; ratios are taken round by round."""
    if throughput:
        ratios = [t / o for o, t in zip(ours, tool)]
        ours = [PACKAGE_MB / s for s in ours]
        tool = [PACKAGE_MB / s for s in tool]
    else:
        ratios = [o / t for o, t in zip(ours, tool)]
    form = "%.0f" if throughput else "%.3f"
    return "%-30s %-24s %-14s %-24s %-22s %s" % (
        figure, spread(ours, form) + unit, tool_name, spread(tool, form) + unit,
        spread(ratios, "%.2f") + "x", target)


def main():
    work = tempfile.mkdtemp(prefix="kefan-bench-")
    table = []
    try:
        package = os.path.join(work, "kefan.zip")
        with open(package, "wb") as out:
            for _ in range(PACKAGE_MB):
                out.write(os.urandom(1 << 20))
        subprocess.run(["minisign", "-G", "-W", "-p", work + "/key.pub", "-s", work + "/key.sec"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["minisign", "-S", "-s", work + "/key.sec", "-m", package,
                        "-t", "version:" + BENCH_VERSION],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = subprocess.Popen([BENCH, "serve", package, package + ".minisig"],
                                  stdout=subprocess.PIPE, text=True)
        port = server.stdout.readline().strip()
        memory = []

        def curl():
            out = fresh(os.path.join(work, "curl"))
            os.sync()
            return float(subprocess.run(
                ["curl", "-s", "-o", out + "/kefan.zip", "-w", "%{time_total}",
                 "http://127.0.0.1:%s/kefan.zip" % port],
                check=True, capture_output=True, text=True).stdout)

        def download():
            out = fresh(os.path.join(work, "ours"))
            os.sync()
            seconds, grown = subprocess.run(
                [BENCH, "download", port, out], check=True, capture_output=True, text=True,
                env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout.split()
            memory.append(float(grown))
            return float(seconds)

        try:
            times = rounds([("curl", curl), ("ours", download)])
        finally:
            server.kill()
        table.append(row("download %d MB, MB/s" % PACKAGE_MB, times["ours"], "curl",
                         times["curl"], "", True, ">= 1.0x (throughput)"))

        tree = fresh(os.path.join(work, "tree"))
        write_tree(tree)
        archive = os.path.join(work, "release.zip")
        subprocess.run(["zip", "-q", "-r", archive, "."], cwd=tree, check=True)
        shutil.rmtree(tree)
        times = rounds([
            ("bsdtar", lambda: timed(["bsdtar", "-xf", archive, "-C", fresh(work + "/bsdtar")])),
            ("unzip", lambda: timed(["unzip", "-o", "-q", archive, "-d", fresh(work + "/unzip")])),
            ("ours", lambda: timed([FILES_BENCH, "unzip", archive, fresh(work + "/ours")])),
        ])
        figure = "unpack %d files, %d MB, s" % (FILES, ARCHIVE_MB)
        table.append(row(figure, times["ours"], "bsdtar -xf", times["bsdtar"], "", False,
                         "<= 1.0x"))
        table.append(row("", times["ours"], "unzip -o -q", times["unzip"], "", False, ""))

        times = rounds([
            ("minisign", lambda: timed(["minisign", "-V", "-q", "-p", work + "/key.pub", "-m",
                                        package])),
            ("ours", lambda: timed([FILES_BENCH, "verify", package, package + ".minisig",
                                    work + "/key.pub", BENCH_VERSION])),
        ])
        table.append(row("signature check %d MB, s" % PACKAGE_MB, times["ours"], "minisign -V",
                         times["minisign"], "", False, "<= 1.0x"))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("%d rounds; median (min-max)" % REPEATS)
    print("%-30s %-24s %-14s %-24s %-22s %s" % ("figure", "ours", "against", "theirs",
                                                "ratio ours/theirs", "target"))
    for line in table:
        print(line)
    print("download: peak memory growth of ours %.1f MB" % max(memory))


if __name__ == "__main__":
    main()
