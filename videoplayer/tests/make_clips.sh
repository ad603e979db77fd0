#!/bin/sh
# Makes the clips DUX's playback scripts play: a hundred seconds and an hour of tiny
# test pictures. The hundred carries an uncompressed silent sound track, which makes it
# exactly that long and gives it a volume to set. On virtual time nothing is decoded;
# what counts is their length.
# Usage: make_clips.sh OUTPUT_DIR
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
launch() { gst-launch-1.0 -q "$@" >/dev/null; }

launch videotestsrc num-buffers=100 pattern=smpte ! video/x-raw,width=64,height=48,framerate=1/1 \
  ! jpegenc quality=40 ! avimux name=mux ! filesink location=s100.avi \
  audiotestsrc num-buffers=100 samplesperbuffer=8000 wave=silence ! audio/x-raw,format=S16LE,rate=8000,channels=1 \
  ! mux.
launch videotestsrc num-buffers=3600 pattern=smpte ! video/x-raw,width=32,height=24,framerate=1/1 \
  ! jpegenc quality=30 ! avimux ! filesink location=hour.avi
touch stamp
