#!/bin/sh
# Makes the JPEG and PNG fixtures of the framework tests from synthetic pictures with
# Debian's libjpeg-turbo tools, and the reference decodes (djpeg -dct int -nosmooth,
# without SIMD).
# usage: make_fixtures.sh GENERATOR CJPEG DJPEG JPEGTRAN OUTDIR
set -eu
gen=$1 cjpeg=$2 djpeg=$3 jpegtran=$4 out=$5
mkdir -p "$out"
cd "$out"

"$gen" ppm 200 200 rgb200.ppm
"$gen" ppm 17 13 rgb17x13.ppm
"$gen" ppm 600 600 rgb600.ppm
"$gen" ppm 960 540 rgb960x540.ppm
"$gen" ppm 500 375 rgb500x375.ppm
"$gen" ppm 203 101 rgb203x101.ppm
"$gen" pgm 200 200 grey200.pgm
"$gen" pgm 17 13 grey17x13.pgm
"$gen" pgm 1 1 grey1x1.pgm
"$gen" png .

# name, source, cjpeg options
while read -r name src opts; do
  # shellcheck disable=SC2086
  "$cjpeg" $opts -outfile "$name.jpg" "$src"
done <<LIST
grey grey200.pgm -quality 85
grey_odd grey17x13.pgm -quality 85
grey_1x1 grey1x1.pgm -quality 85
s444 rgb200.ppm -quality 85 -sample 1x1
s422 rgb200.ppm -quality 85 -sample 2x1
s440 rgb200.ppm -quality 85 -sample 1x2
s420 rgb200.ppm -quality 85 -sample 2x2
odd444 rgb17x13.ppm -quality 90 -sample 1x1
odd422 rgb17x13.ppm -quality 90 -sample 2x1
odd440 rgb17x13.ppm -quality 90 -sample 1x2
odd420 rgb17x13.ppm -quality 90 -sample 2x2
odd420_203 rgb203x101.ppm -quality 75 -sample 2x2
q100_420 rgb203x101.ppm -quality 100 -sample 2x2
opt420 rgb203x101.ppm -quality 60 -optimize -sample 2x2
rst1_420 rgb200.ppm -quality 85 -sample 2x2 -restart 1B
rst2_422 rgb203x101.ppm -quality 85 -sample 2x1 -restart 2
rst_grey grey17x13.pgm -quality 85 -restart 3B
prog420 rgb203x101.ppm -quality 85 -sample 2x2 -progressive
prog444 rgb17x13.ppm -quality 85 -sample 1x1 -progressive
prog422 rgb200.ppm -quality 85 -sample 2x1 -progressive
prog440 rgb17x13.ppm -quality 85 -sample 1x2 -progressive
prog_grey grey200.pgm -quality 85 -progressive
prog_rst rgb203x101.ppm -quality 85 -sample 2x2 -progressive -restart 1B
prog500 rgb500x375.ppm -quality 85 -sample 2x2 -progressive
prog_q0_444 rgb500x375.ppm -quality 0 -sample 1x1 -progressive
prog_q0_420 rgb500x375.ppm -quality 0 -sample 2x2 -progressive
prog_q100_420 rgb203x101.ppm -quality 100 -sample 2x2 -progressive
arith rgb200.ppm -quality 85 -sample 2x2 -arithmetic
cover600 rgb600.ppm -quality 85 -sample 2x2
cover600_444 rgb600.ppm -quality 85 -sample 1x1
wide960 rgb960x540.ppm -quality 85 -sample 2x2
pic500 rgb500x375.ppm -quality 85 -sample 2x2
LIST

# A sequential picture in three scans, one component each.
printf '0;\n1;\n2;\n' > seq.scans
"$cjpeg" -quality 85 -sample 1x1 -scans seq.scans -outfile seq_scans.jpg rgb200.ppm

# A progressive picture refined bit by bit in split bands: long correction walks.
cat > deep.scans <<SCANS
0,1,2: 0-0, 0, 2;
0: 1-5, 0, 3;
0: 6-63, 0, 3;
1: 1-63, 0, 1;
2: 1-63, 0, 1;
0: 1-63, 3, 2;
0: 1-9, 2, 1;
0: 10-63, 2, 1;
0,1,2: 0-0, 2, 1;
0,1,2: 0-0, 1, 0;
2: 1-63, 1, 0;
1: 1-63, 1, 0;
0: 1-63, 1, 0;
SCANS
"$cjpeg" -quality 95 -sample 2x2 -scans deep.scans -outfile prog_deep.jpg rgb203x101.ppm

# Two 8x8 grey pictures of one block with coefficients no encoder makes (all quantisers
# 1): bigcoef holds 9000, -9000 and 5000; bigrow 30000 at every horizontal frequency,
# whose inverse DCT rows need more than 32 bits. Their samples wrap as in the reference
# decoder.
grey8x8_head() {
  printf '\377\330\377\333\000\103\000'
  i=0; while [ $i -lt 64 ]; do printf '\001'; i=$((i + 1)); done
  printf '\377\300\000\013\010\000\010\000\010\001\001\021\000'
}
{
  grey8x8_head
  printf '\377\304\000\024\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\016'
  printf '\377\304\000\026\020\000\003\000\000\000\000\000\000\000\000\000\000\000\000\000\000\016\015\000'
  printf '\377\332\000\010\001\001\000\000\077\000\106\120\071\256\316\042\377\331'
} > bigcoef.jpg
{
  grey8x8_head
  printf '\377\304\000\024\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\017'
  printf '\377\304\000\030\020\000\000\005\000\000\000\000\000\000\000\000\000\000\000\000\000\017\077\177\277\000'
  printf '\377\332\000\010\001\001\000\000\077\000\165\060\035\114\017\123\001\324\301\165\060\035\114\037\123'
  printf '\001\324\302\177\377\331'
} > bigrow.jpg

# Lossless transcodes of a baseline picture: the same coefficients, other coding.
"$jpegtran" -progressive -outfile tran_prog420.jpg s420.jpg
"$jpegtran" -restart 1B -outfile tran_rst420.jpg s420.jpg
"$jpegtran" -progressive -restart 2 -outfile tran_prog_rst420.jpg s420.jpg
"$jpegtran" -progressive -outfile tran_prog_grey.jpg grey.jpg
"$jpegtran" -arithmetic -outfile tran_arith420.jpg s420.jpg

# The reference decodes use libjpeg-turbo's portable code: its vector inverse DCT
# saturates where the portable one wraps, which shows only on coefficients like bigcoef's.
for f in *.jpg; do
  case $f in arith*|tran_arith*) continue ;; esac
  JSIMD_FORCENONE=1 "$djpeg" -dct int -nosmooth -pnm -outfile "${f%.jpg}.ref.pnm" "$f"
done
