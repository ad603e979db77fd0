#!/bin/sh
# Makes the demo music library: short low-bit-rate MP3 tones with ID3v2 tags (two
# artists, three albums, Chinese titles in UTF-16 and in GB2312), one playlist, laid out
# as the device's two stores.
# Usage: generate.sh OUTPUT_DIR   (writes OUTPUT_DIR/DataStorage and OUTPUT_DIR/SDMMC)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
tones="$out/.tones"
rm -rf "$out/DataStorage" "$out/SDMMC"
mkdir -p "$tones"
# Three seconds of tone at 22.05 kHz, mono, 16 kb/s; one pitch per song.
for f in 262 294 330 349 392 440 494 523 587; do
  [ -f "$tones/$f.mp3" ] || gst-launch-1.0 -q audiotestsrc num-buffers=64 samplesperbuffer=1024 freq=$f volume=0.25 \
    ! audio/x-raw,rate=22050,channels=1 ! lamemp3enc target=bitrate bitrate=16 cbr=true \
    ! filesink location="$tones/$f.mp3" >/dev/null
done
python3 "$here/make_library.py" "$tones" "$out"
touch "$out/stamp"
