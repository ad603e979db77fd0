#!/usr/bin/env python3
"""Writes the demo library: each song is a tone clip with an ID3v2.3 tag in front.

Usage: make_library.py TONES_DIR OUTPUT_DIR
"""
import os
import struct
import sys

# (store, folder, file, title, artist, album, genre, tone, title encoding)
# Encoding "utf16" writes text encoding 1 with a byte-order mark; "gb2312" writes
# encoding 0 with GB2312 bytes, as players of the region do; "latin1" is plain.
SONGS = [
    ("DataStorage", "Music/Aurora Lane/Northern Lights", "01 Borealis.mp3", "Borealis", "Aurora Lane", "Northern Lights", "Ambient", 262, "latin1"),
    ("DataStorage", "Music/Aurora Lane/Northern Lights", "02 Cold Harbour.mp3", "Cold Harbour", "Aurora Lane", "Northern Lights", "Ambient", 294, "latin1"),
    ("DataStorage", "Music/Aurora Lane/Northern Lights", "03 Drift.mp3", "Drift", "Aurora Lane", "Northern Lights", "Ambient", 330, "latin1"),
    ("DataStorage", "Music/Aurora Lane/Glass Rivers", "01 Echo Valley.mp3", "Echo Valley", "Aurora Lane", "Glass Rivers", "Folk", 349, "latin1"),
    ("DataStorage", "Music/Aurora Lane/Glass Rivers", "02 night sky.mp3", "\u591c\u7a7a", "Aurora Lane", "Glass Rivers", "Folk", 392, "utf16"),
    ("DataStorage", "Music/Benny Oak/Timber", "01 Acorn Song.mp3", "Acorn Song", "Benny Oak", "Timber", "Folk", 440, "latin1"),
    ("DataStorage", "Music/Benny Oak/Timber", "02 Maple Road.mp3", "Maple Road", "Benny Oak", "Timber", "Folk", 494, "latin1"),
    ("DataStorage", "Music/Benny Oak/Timber", "03 moonlight.mp3", "\u6708\u5149", "Benny Oak", "Timber", "Folk", 523, "gb2312"),
    ("SDMMC", "Music/Benny Oak/Card Tracks", "01 Pine Needles.mp3", "Pine Needles", "Benny Oak", "Card Tracks", "Folk", 587, "latin1"),
    ("SDMMC", "Music/Benny Oak/Card Tracks", "02 River Stones.mp3", "River Stones", "Benny Oak", "Card Tracks", "Folk", 330, "latin1"),
    ("SDMMC", "Music/Aurora Lane/Card Tracks", "03 Summer Rain.mp3", "\u590f\u96e8", "Aurora Lane", "Card Tracks", "Ambient", 262, "utf16"),
]

PLAYLISTS = {
    # store: {name: [songs by file name, in playlist order]}
    "DataStorage": {"Evening.lst": ["03 Drift.mp3", "02 Maple Road.mp3", "02 night sky.mp3"]},
}


def text_frame(frame_id, text, encoding):
    if encoding == "utf16":
        body = b"\x01" + "\ufeff".encode("utf-16-le") + text.encode("utf-16-le") + b"\x00\x00"
    elif encoding == "gb2312":
        body = b"\x00" + text.encode("gb2312") + b"\x00"
    else:
        body = b"\x00" + text.encode("latin-1") + b"\x00"
    return frame_id.encode("ascii") + struct.pack(">I", len(body)) + b"\x00\x00" + body


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(title, artist, album, genre, encoding):
    frames = (text_frame("TIT2", title, encoding) + text_frame("TPE1", artist, "latin1") +
              text_frame("TALB", album, "latin1") + text_frame("TCON", genre, "latin1"))
    return b"ID3\x03\x00\x00" + synchsafe(len(frames)) + frames


def device_path(store, folder, name):
    return "\\" + store + "\\" + folder.replace("/", "\\") + "\\" + name


def main():
    tones, out = sys.argv[1], sys.argv[2]
    paths = {}
    for store, folder, name, title, artist, album, genre, tone, enc in SONGS:
        target_dir = os.path.join(out, store, folder)
        os.makedirs(target_dir, exist_ok=True)
        with open(os.path.join(tones, "%d.mp3" % tone), "rb") as f:
            audio = f.read()
        with open(os.path.join(target_dir, name), "wb") as f:
            f.write(id3v2(title, artist, album, genre, enc) + audio)
        paths[(store, name)] = device_path(store, folder, name)
    for store, lists in PLAYLISTS.items():
        folder = os.path.join(out, store, "Playlists")
        os.makedirs(folder, exist_ok=True)
        for list_name, names in lists.items():
            # UTF-16 paths, each ended by a NUL unit.
            data = b"".join(paths[(store, n)].encode("utf-16-le") + b"\x00\x00" for n in names)
            with open(os.path.join(folder, list_name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
