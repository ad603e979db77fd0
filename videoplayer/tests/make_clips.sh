#!/bin/sh
# Makes the clips DUX's playback scripts play: a hundred seconds and an hour of tiny
# test pictures, and, for the runs on real time, four seconds of a ball on a dark blue
# ground as the demo's videos show it and twenty silent seconds of a smaller ball. The
# hundred carries an uncompressed silent sound track, which makes it exactly that long
# and gives it a volume to set; the four-second ball carries a tone, as the demo's AVI
# files do. On virtual time nothing is decoded; what counts is their length.
# Usage: make_clips.sh OUTPUT_DIR
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
launch() { gst-launch-1.0 -q "$@" >/dev/null; }

silent() {  # file seconds
  launch videotestsrc num-buffers="$2" pattern=smpte ! video/x-raw,width=64,height=48,framerate=1/1 \
    ! jpegenc quality=40 ! avimux name=mux ! filesink location="$1" \
    audiotestsrc num-buffers="$2" samplesperbuffer=8000 wave=silence \
    ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! mux.
}
silent s100.avi 100
launch videotestsrc num-buffers=3600 pattern=smpte ! video/x-raw,width=32,height=24,framerate=1/1 \
  ! jpegenc quality=30 ! avimux ! filesink location=hour.avi
launch videotestsrc num-buffers=60 pattern=ball motion=sweep background-color=0xff103060 \
  ! video/x-raw,width=480,height=272,framerate=15/1 ! jpegenc quality=50 ! avimux name=mux ! filesink location=ball4s.avi \
  audiotestsrc num-buffers=43 samplesperbuffer=4096 freq=440 volume=0.2 ! audio/x-raw,rate=44100,channels=1 \
  ! lamemp3enc target=bitrate bitrate=32 cbr=true ! mux.
launch videotestsrc num-buffers=300 pattern=ball motion=sweep background-color=0xff103060 \
  ! video/x-raw,width=240,height=136,framerate=15/1 ! jpegenc quality=50 ! avimux ! filesink location=ball20s.avi
touch stamp
