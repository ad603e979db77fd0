#!/bin/sh
# Makes the short clips the media tests play: tones and a test pattern, made offline
# with GStreamer's own tools, plus one damaged file of each container.
# Usage: generate.sh OUTPUT_DIR
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
launch() { gst-launch-1.0 -q "$@" >/dev/null; }

# Two seconds of tone at 44.1 kHz: 86 buffers of 1024 samples.
tone="audiotestsrc num-buffers=86 samplesperbuffer=1024 freq=440 volume=0.3 ! audio/x-raw,rate=44100,channels=1"
# Two seconds of test pattern.
pattern="videotestsrc num-buffers=30 pattern=smpte ! video/x-raw,width=160,height=120,framerate=15/1"

# The encoder adds about 50 ms of delay and padding; a little less tone makes 2 s of MP3.
launch audiotestsrc num-buffers=84 samplesperbuffer=1024 freq=440 volume=0.3 ! audio/x-raw,rate=44100,channels=1 \
  ! taginject tags="title=Test Tone,artist=Nav Suite" ! lamemp3enc target=bitrate bitrate=32 cbr=true \
  ! id3v2mux ! filesink location=tone2s.mp3
launch $tone ! avenc_aac bitrate=32000 ! mp4mux ! filesink location=tone2s.m4a
launch $tone ! avenc_aac bitrate=32000 ! aacparse ! audio/mpeg,stream-format=adts ! filesink location=tone2s.aac
launch $tone ! avenc_wmav2 bitrate=32000 ! avmux_asf ! filesink location=tone2s.wma
launch $pattern ! jpegenc quality=60 ! avimux name=mux ! filesink location=pattern2s.avi \
  $tone ! lamemp3enc target=bitrate bitrate=32 cbr=true ! mux.
# The encoder's time stamps start at 1000 hours, which the ASF muxer would write as they
# are; an AVI in between numbers the frames from zero.
launch $pattern ! avenc_wmv2 bitrate=200000 ! avimux ! filesink location=wmv2.avi.tmp
launch filesrc location=wmv2.avi.tmp ! avidemux ! avmux_asf ! filesink location=pattern2s.wmv
rm -f wmv2.avi.tmp
# Two hundred seconds of silence at 8 kb/s.
launch audiotestsrc num-buffers=1561 samplesperbuffer=1024 wave=silence ! audio/x-raw,rate=8000,channels=1 \
  ! lamemp3enc target=bitrate bitrate=8 cbr=true ! filesink location=silence200s.mp3

# Damaged: the real header's first bytes, then nothing but zeros.
for f in tone2s.mp3 tone2s.m4a tone2s.aac tone2s.wma pattern2s.avi pattern2s.wmv; do
  ext="${f##*.}"
  head -c 48 "$f" > "damaged.$ext"
  head -c 4096 /dev/zero >> "damaged.$ext"
done
# Not media at all, under a media name.
printf 'This is a text file, not a song.\n' > notmedia.mp3
touch stamp
