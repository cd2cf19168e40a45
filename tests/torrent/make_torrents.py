"""Writes real-shaped torrent files and what an independent reader says of each.

Usage: make_torrents.py OUTDIR

Torrents come from libtorrent's create_torrent where it can make the shape, and from a plain
bencoder here where it cannot (GBK names, names longer than libtorrent keeps). Either way the
info hash, piece count and file sizes written next to each file are libtorrent's own reading.
Every OUTDIR/NAME.torrent gets OUTDIR/NAME.expect:
  info hash
  piece count
  name, hex
  total length
  "single" or "files N", then N lines "length<TAB>path hex" (path without the torrent's name)
"""
import os
import random
import sys

import libtorrent as lt

OUT = sys.argv[1]
rng = random.Random(20261214)
KIB = 1024
MIB = 1024 * KIB


def hashes(count):
    # libtorrent treats an all-zero hash as missing, so random bytes it is.
    return rng.randbytes(20 * count)


def bencode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode("utf-8")
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(bencode(v) for v in value) + b"e"
    items = sorted((k.encode("utf-8") if isinstance(k, str) else k, v) for k, v in value.items())
    return b"d" + b"".join(bencode(k) + bencode(v) for k, v in items) + b"e"


# For torrents libtorrent made: the file list is libtorrent's own reading of them.
AS_LIBTORRENT_READS = object()


def write(name, data, expected_files):
    """expected_files: [(length, path bytes)], or AS_LIBTORRENT_READS; a single-file torrent
    has none either way."""
    decoded = lt.bdecode(data)
    info = lt.torrent_info(decoded)
    files = info.files()
    single = b"files" not in decoded[b"info"]
    if single:
        assert files.num_files() == 1, name
        expected_files = None
        total = files.file_size(0)
    elif expected_files is AS_LIBTORRENT_READS:
        # Without the torrent's name in front, as our reader joins them.
        prefix = info.name() + "/"
        expected_files = []
        for i in range(files.num_files()):
            path = files.file_path(i)
            assert path.startswith(prefix), name
            expected_files.append((files.file_size(i), path[len(prefix):].encode("utf-8")))
    else:
        assert files.num_files() == len(expected_files), name
        for i, (length, _) in enumerate(expected_files):
            assert files.file_size(i) == length, name
    if not single:
        total = sum(length for length, _ in expected_files)
    with open(os.path.join(OUT, name + ".torrent"), "wb") as f:
        f.write(data)
    lines = [str(info.info_hashes().v1), str(info.num_pieces()),
             decoded[b"info"][b"name"].hex(), str(total)]
    if single:
        lines.append("single")
    else:
        lines.append("files %d" % len(expected_files))
        lines += ["%d\t%s" % (length, path.hex()) for length, path in expected_files]
    with open(os.path.join(OUT, name + ".expect"), "w") as f:
        f.write("\n".join(lines) + "\n")


def created(name, file_list, piece_length, extras=None):
    """A torrent made by libtorrent; file_list: [(path, length)], one entry without '/' for a
    single-file torrent."""
    fs = lt.file_storage()
    for path, length in file_list:
        fs.add_file(path, length)
    ct = lt.create_torrent(fs, piece_length, flags=lt.create_torrent.v1_only)
    digest = hashes(ct.num_pieces())
    for i in range(ct.num_pieces()):
        ct.set_hash(i, digest[20 * i:20 * i + 20])
    if extras:
        extras(ct)
    write(name, lt.bencode(ct.generate()), AS_LIBTORRENT_READS)


def piece_rows():
    # "pieces" strings on both sides of every block size of the reader's store (4 KiB to
    # 1 MiB, and the 256 KiB point where a string gets a block of its own), the two common
    # shapes of real films, and the largest real torrents. Piece lengths cycle from 16 KiB
    # to 16 MiB.
    counts = {1, 2, 850, 1300, 50_000, 200_000}
    for k in range(11, 22):
        counts.add((1 << k) // 20)
        counts.add((1 << k) // 20 + 1)
    lengths = [16 * KIB << i for i in range(11)]  # 16 KiB .. 16 MiB
    for i, count in enumerate(sorted(counts)):
        piece = lengths[i % len(lengths)]
        size = (count - 1) * piece + piece // 2 + 1
        created("pieces-%06d-%dk" % (count, piece // KIB), [("film-%d.mkv" % count, size)], piece)


def multi_file_rows():
    for count in (2, 3, 100, 1000, 20_000):
        files = []
        for i in range(count):
            depth = i % 4
            folders = "/".join("d%d-%d" % (level, (i >> level) % 7) for level in range(depth))
            path = (folders + "/" if folders else "") + "part-%05d.bin" % i
            files.append(("set-%d/" % count + path, rng.randrange(1, 5 * MIB)))
        created("files-%05d" % count, files, 256 * KIB)


def name_rows():
    created("chinese-utf8", [("电影合集/第一部/正片.mkv", 700 * MIB),
                             ("电影合集/字幕/中文字幕.srt", 80 * KIB)], MIB)
    long_segment = "长" * 80 + "x" * 3000  # 3,240 bytes in one path segment
    deep = "/".join("层%d" % i for i in range(100))
    files = [("long/" + long_segment + ".mkv", 3 * MIB), ("long/" + deep + "/a.bin", 1)]
    hand_made("long-names", "long" * 300, [(l, p.split("/", 1)[1].encode("utf-8"))
                                           for p, l in files], 64 * KIB)
    gbk_files = [(5 * MIB, "电影/正片.mkv".encode("gbk")),
                 (700, "字幕/简体中文.srt".encode("gbk")),
                 # 0x5C ('\\') as the trail byte of every character
                 (9, "嘰圽/孿.txt".encode("gbk")),
                 (1, "表\u8868/Ы.txt".encode("gbk"))]
    hand_made("chinese-gbk", "中文种子".encode("gbk"), gbk_files, 256 * KIB)


def hand_made(name, torrent_name, files, piece_length, extra_root=None, extra_info=None):
    total = sum(length for length, _ in files)
    count = (total + piece_length - 1) // piece_length
    info = {"name": torrent_name, "piece length": piece_length, "pieces": hashes(count),
            "files": [{"length": length, "path": path.split(b"/")} for length, path in files]}
    info.update(extra_info or {})
    root = {"announce": "http://tracker.test/announce", "info": info}
    root.update(extra_root or {})
    write(name, bencode(root), files)


def extras_rows():
    def everything(ct):
        ct.add_tracker("http://tracker.test/announce", 0)
        ct.add_tracker("udp://tracker.test:6969/announce", 0)
        ct.add_tracker("http://backup.test/announce", 1)
        ct.add_url_seed("http://seed.test/files/")
        ct.add_node("192.0.2.1", 6881)
        ct.add_node("router.test", 6881)
        ct.set_priv(True)
        ct.set_comment("一部开放电影 — open film")
        ct.set_creator("tester 1.0")
    created("extras-created", [("open-film/film.mkv", 900 * MIB),
                               ("open-film/poster.jpg", 300 * KIB)], 2 * MIB, everything)
    # Keys libtorrent does not write: a source tag and unknown keys inside and outside the
    # info dictionary, of every element type.
    hand_made("extras-unknown-keys", "film", [(123_456_789, b"film.mkv"), (42, b"readme.txt")],
              512 * KIB,
              extra_root={"announce-list": [["http://a.test/"], ["http://b.test/", "udp://c.test:1"]],
                          "comment": "注释", "created by": "hand", "creation date": 1_700_000_000,
                          "url-list": ["http://seed.test/"], "nodes": [["192.0.2.2", 6881]],
                          "x-unknown": {"nested": [1, -2, "three", {"four": 4}]}},
              extra_info={"source": "SITE", "private": 1, "x-inside": [0, "", {}],
                          "zz-last": -9_223_372_036_854_775_807})


os.makedirs(OUT, exist_ok=True)
piece_rows()
multi_file_rows()
name_rows()
extras_rows()
