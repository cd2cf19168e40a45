#!/usr/bin/env python3
"""Times the update paths against curl, unzip and minisign in one run, on loopback.

Usage: compare.py <bench_update> <bench_update_files> [repeats]. Prints each figure as the median of the repeats and
our time as a ratio of the tool's (below 1 is faster)."""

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
REPEATS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
PACKAGE_MB = 256
FILES, ARCHIVE_MB = 1000, 200


def timed(command, **kwargs):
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


def main():
    work = tempfile.mkdtemp(prefix="kefan-bench-")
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
        try:
            ours, curl, memory = [], [], []
            for _ in range(REPEATS):
                out = fresh(os.path.join(work, "curl"))
                curl.append(float(subprocess.run(
                    ["curl", "-s", "-o", out + "/kefan.zip", "-w", "%{time_total}",
                     "http://127.0.0.1:%s/kefan.zip" % port],
                    check=True, capture_output=True, text=True).stdout))
                out = fresh(os.path.join(work, "ours"))
                seconds, grown = subprocess.run(
                    [BENCH, "download", port, out], check=True, capture_output=True, text=True,
                    env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout.split()
                ours.append(float(seconds))
                memory.append(float(grown))
        finally:
            server.kill()
        mb = PACKAGE_MB
        print("download %d MB: ours %.0f MB/s, curl %.0f MB/s, throughput ratio %.2fx curl; "
              "peak memory growth %.1f MB" % (mb, mb / statistics.median(ours),
                                             mb / statistics.median(curl),
                                             statistics.median(curl) / statistics.median(ours),
                                             max(memory)))

        tree = fresh(os.path.join(work, "tree"))
        write_tree(tree)
        archive = os.path.join(work, "release.zip")
        subprocess.run(["zip", "-q", "-r", archive, "."], cwd=tree, check=True)
        shutil.rmtree(tree)
        ours, tool = [], []
        for _ in range(REPEATS):
            tool.append(timed(["unzip", "-o", "-q", archive, "-d", fresh(work + "/unzip")]))
            ours.append(timed([FILES_BENCH, "unzip", archive, fresh(work + "/ours")]))
        print("unpack %d files, %d MB: ours %.3f s, unzip -o -q %.3f s, time ratio %.2fx" %
              (FILES, ARCHIVE_MB, statistics.median(ours), statistics.median(tool),
               statistics.median(ours) / statistics.median(tool)))

        ours, tool = [], []
        for _ in range(REPEATS):
            tool.append(timed(["minisign", "-V", "-q", "-p", work + "/key.pub", "-m", package]))
            ours.append(timed([FILES_BENCH, "verify", package, package + ".minisig", work + "/key.pub",
                               BENCH_VERSION]))
        print("signature check of %d MB: ours %.3f s, minisign -V %.3f s, time ratio %.2fx" %
              (PACKAGE_MB, statistics.median(ours), statistics.median(tool),
               statistics.median(ours) / statistics.median(tool)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
