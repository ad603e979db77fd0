#!/bin/sh
# Makes the demo video library: thirty-second clips of moving test pictures, each with its
# pattern and colours, as MJPEG AVI files and WMV (ASF) files, laid out as the
# device's two stores.
# Usage: generate.sh OUTPUT_DIR   (writes OUTPUT_DIR/DataStorage and OUTPUT_DIR/SDMMC)
set -eu
out="$1"
work="$out/.work"
rm -rf "$out/DataStorage" "$out/SDMMC" "$work"
mkdir -p "$out/DataStorage/Video" "$out/SDMMC/Video/Travel" "$work"
launch() { gst-launch-1.0 -q "$@" >/dev/null; }

# Thirty seconds, long enough to leave a video in the middle and come back to it, at a
# low bit rate: 10 frames a second at half the 480x272 screen's size (the player scales
# them to the screen); the AVI files carry a tone of their own pitch.
seconds=30
frames=$((seconds * 10))
size="width=240,height=136,framerate=10/1"
tone() {  # pitch; 4096 samples a buffer at 44,100 a second
  echo "audiotestsrc num-buffers=$((seconds * 44100 / 4096)) samplesperbuffer=4096 freq=$1 volume=0.2" \
    "! audio/x-raw,rate=44100,channels=1"
}
picture() {  # pattern and options
  echo "videotestsrc num-buffers=$frames $1 ! video/x-raw,$size"
}

avi() {  # file pattern pitch
  launch $(picture "$2") ! jpegenc quality=50 ! avimux name=mux ! filesink location="$1" \
    $(tone "$3") ! lamemp3enc target=bitrate bitrate=32 cbr=true ! mux.
}
# The encoder's time stamps start at 1000 hours, which the ASF muxer would keep; an AVI
# in between numbers the frames from zero.
wmv() {  # file pattern
  launch $(picture "$2") ! videoconvert ! avenc_wmv2 bitrate=200000 ! avimux ! filesink location="$work/wmv.avi"
  launch filesrc location="$work/wmv.avi" ! avidemux ! avmux_asf ! filesink location="$1"
}

avi "$out/DataStorage/Video/Bouncing Ball.avi" "pattern=ball motion=sweep background-color=0xff103060" 440
wmv "$out/DataStorage/Video/Colour Bars.wmv" "pattern=smpte horizontal-speed=6"
avi "$out/SDMMC/Video/Colour Sweep.avi" "pattern=colors horizontal-speed=8" 330
wmv "$out/SDMMC/Video/Zone Plate.wmv" "pattern=zone-plate kx2=20 ky2=20 kt=1"
avi "$out/SDMMC/Video/Travel/Red Ball.AVI" "pattern=ball foreground-color=0xffe03020 background-color=0xff202020 animation-mode=running-time" 523
rm -rf "$work"
touch "$out/stamp"
