#!/usr/bin/env bash
# Seed corpora from our own resources: short WAVs in every encoding SDL's
# loader knows (so each decoder is reached), and the fonts.
# Usage: make_seeds.sh RESOURCE_DIR OUT_DIR
set -euo pipefail
res=$1 out=$2
rm -rf "$out"
mkdir -p "$out/wav" "$out/font"
src="$res/click-guy.wav"
n=0
seed() { n=$((n + 1)); sox "$src" "$@" "$out/wav/seed-$n.wav" trim 0 0.02; }
seed -b 16 -e signed-integer
seed -b 8 -e unsigned-integer -c 2
seed -b 24 -e signed-integer -r 22050
seed -b 32 -e signed-integer -c 2
seed -b 32 -e floating-point
seed -b 64 -e floating-point -c 2
seed -e a-law -r 8000
seed -e mu-law -r 8000
seed -e ima-adpcm -r 11025
seed -e ms-adpcm -c 2 -r 11025
cp "$res/consolab.ttf" "$out/font/"
cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$out/font/"
touch "$out/stamp"
