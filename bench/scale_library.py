#!/usr/bin/env python3
"""Writes the large libraries scripts/scale measures the players with.

Usage: scale_library.py OUTPUT_DIR SONGS VIDEOS

OUTPUT_DIR/orb/DataStorage: SONGS small MP3 files (an ID3v2.3 tag and one silent frame)
by 500 artists, four albums each, every tenth title Chinese in UTF-16.
OUTPUT_DIR/dux/DataStorage: VIDEOS empty video files (the list reads names only), AVI
and WMV, in folders of 100.
A library already written with the same counts is kept.
"""
import os
import shutil
import sys

# The demo music's tag writer.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "music"))
from make_library import id3v2  # noqa: E402

ARTISTS = 500
ALBUMS_PER_ARTIST = 4
VIDEOS_PER_FOLDER = 100
# An MPEG-1 layer III frame header (32 kb/s, 44.1 kHz) and a silent body.
MPEG_FRAME = b"\xff\xfb\x10\xc4" + bytes(100)


def song(i):
    artist = i % ARTISTS
    album = (i // ARTISTS) % ALBUMS_PER_ARTIST
    chinese = i % 10 == 0
    title = "\u6b4c\u66f2 %d" % i if chinese else "Song %06d" % i
    tag = id3v2(title, "Artist %03d" % artist, "Album %03d-%d" % (artist, album), "(%d)" % (i % 80),
                "utf16" if chinese else "latin1")
    folder = os.path.join("Music", "Artist %03d" % artist, "Album %d" % album)
    return folder, "%06d.mp3" % i, tag + MPEG_FRAME


def write_once(root, count, make):
    stamp = os.path.join(root, ".count")
    if os.path.exists(stamp) and open(stamp).read() == str(count):
        return
    shutil.rmtree(root, ignore_errors=True)
    made = set()
    for i in range(count):
        folder, name, data = make(i)
        path = os.path.join(root, "DataStorage", folder)
        if path not in made:
            os.makedirs(path, exist_ok=True)
            made.add(path)
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
    with open(stamp, "w") as f:
        f.write(str(count))


def video(i):
    folder = os.path.join("Video", "Set %03d" % (i // VIDEOS_PER_FOLDER))
    return folder, "Clip %05d.%s" % (i, "wmv" if i % 3 == 0 else "avi"), b""


def main():
    out, songs, videos = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    write_once(os.path.join(out, "orb"), songs, song)
    write_once(os.path.join(out, "dux"), videos, video)


if __name__ == "__main__":
    main()
