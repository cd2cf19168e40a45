"""Generates the two benchmark torrents and times the three readers in one run.

Each command runs `repeats` times; the median wall time and the largest peak resident set
size are reported, with kefan-magnet's figures as ratios against the others.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

MAGNET = sys.argv[1]
REPEATS = int(sys.argv[2]) if len(sys.argv) > 2 else 5


def s(b):
    return str(len(b)).encode() + b":" + b


def make_many_pieces(path, pieces=2_000_000):
    piece_hashes = os.urandom(20) * pieces  # content does not matter to the readers
    info = (b"d6:lengthi" + str(pieces * 262144).encode() + b"e4:name9:movie.mkv"
            b"12:piece lengthi262144e6:pieces" + s(piece_hashes) + b"e")
    with open(path, "wb") as f:
        f.write(b"d8:announce" + s(b"http://tracker.test/announce") + b"4:info" + info + b"e")


def make_many_files(path, files=100_000):
    parts = [b"l"]
    for i in range(files):
        parts.append(b"d6:lengthi" + str(1_000_000 + i).encode() + b"e4:pathl"
                     + s(b"folder-" + str(i // 1000).encode())
                     + s(("文件-%06d.mp4" % i).encode("utf-8")) + b"ee")
    parts.append(b"e")
    total = sum(1_000_000 + i for i in range(files))
    pieces = (total + 4_194_303) // 4_194_304
    info = (b"d5:files" + b"".join(parts) + b"4:name4:many12:piece lengthi4194304e6:pieces"
            + s(os.urandom(20) * pieces) + b"e")
    with open(path, "wb") as f:
        f.write(b"d8:announce" + s(b"http://tracker.test/announce") + b"4:info" + info + b"e")


def run(command):
    """Median seconds and peak RSS in MiB over the repeats; also the last output."""
    times, peaks, out = [], [], b""
    for _ in range(REPEATS):
        start = time.perf_counter()
        # GNU time measures the peak: a child forked from this large Python process would
        # inherit its peak figure.
        with tempfile.NamedTemporaryFile("r") as report:
            proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                                  stdout=subprocess.PIPE)
            times.append(time.perf_counter() - start)
            if proc.returncode != 0:
                sys.exit("failed: %s" % " ".join(command))
            peaks.append(int(report.read().split()[-1]) / 1024)
        out = proc.stdout
    return statistics.median(times), max(peaks), out


LIBTORRENT = [sys.executable, "-c",
              "import sys, libtorrent as lt\n"
              "limits = {'max_buffer_size': 1 << 30, 'max_pieces': 1 << 24,\n"
              "          'max_decode_depth': 1000, 'max_decode_tokens': 1 << 26}\n"
              "print(lt.torrent_info(sys.argv[1], limits).info_hash())"]


def main():
    with tempfile.TemporaryDirectory() as folder:
        files = {"a: 2,000,000 pieces": os.path.join(folder, "pieces.torrent"),
                 "b: 100,000 files": os.path.join(folder, "files.torrent")}
        make_many_pieces(files["a: 2,000,000 pieces"])
        make_many_files(files["b: 100,000 files"])
        for label, path in files.items():
            size_mib = os.path.getsize(path) / 2**20
            kefan = run([MAGNET, path])
            lt = run(LIBTORRENT + [path])
            sha = run(["sha1sum", path])
            kefan_hash = kefan[2].decode().strip().rsplit(":", 1)[-1]
            lt_hash = lt[2].decode().strip()
            print("%s (%.1f MiB)" % (label, size_mib))
            for name, r in (("kefan-magnet", kefan), ("libtorrent", lt), ("sha1sum", sha)):
                print("  %-13s %8.1f ms  peak %7.1f MiB" % (name, r[0] * 1000, r[1]))
            print("  time ratio: %.2fx libtorrent, %.2fx sha1sum" % (kefan[0] / lt[0], kefan[0] / sha[0]))
            print("  peak memory: %.1f MiB, limit 3 x file + 20 MiB = %.1f MiB"
                  % (kefan[1], 3 * size_mib + 20))
            print("  info hash matches libtorrent: %s" % (kefan_hash == lt_hash))


main()
