#!/bin/sh
# Records the GS dumps gs-bench --dump replays (gzip-compressed): z8tool render scenes (a lit
# textured cube, a fogged cube, text, the UI sample) and the first frames of a race (22 cars
# on the grid at RSM, the in-game interface), 640 x 448.
# Usage: benchmarks/gs_dumps/record.sh BUILD_DIR   (after build-data into BUILD_DIR/disc)
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
tool="$build/tools/z8tool"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/disc/Z8_DEMO/textures"
"$tool" dtf-build "$src/data/src/textures/badge.png" "$tmp/disc/Z8_DEMO/textures/badge.dtf" --format 02325350 >/dev/null
"$tool" mesh-build "$src/data/src/models/cube.obj" "$tmp/cube.qtxt" --texture textures/badge >/dev/null
# The cube turned and 7 units ahead of the camera.
sed -e 's/position        ( 0 0 0 )/position        ( 7 0 0 )/' \
    -e 's/rotation        ( 0 0 0 1 )/rotation        ( 0.2 0.3 0.4 0.843 )/' "$tmp/cube.qtxt" > "$tmp/cube7.qtxt"
camera="$src/tests/graphics/ps2/scene/data/camera_only.qtxt"
# The mesh goes inside the camera file's outer block.
python3 - "$camera" "$tmp/cube7.qtxt" "$tmp/scene.qtxt" <<'PY'
import sys
scene = open(sys.argv[1]).read(); mesh = open(sys.argv[2]).read()
at = scene.rfind('}')
open(sys.argv[3], 'w').write(scene[:at] + mesh + scene[at:])
PY
frames=4
"$tool" render --disc "$tmp/disc" --out "$tmp/f" --frames $frames --size 640x448 "$tmp/scene.qtxt" \
  --gs-record "$here/cube_lit.gsdump" >/dev/null
"$tool" render --disc "$tmp/disc" --out "$tmp/f" --frames $frames --size 640x448 "$tmp/scene.qtxt" \
  --fog linear 5 9 0x8090A0 --fog-list 0 pass --gs-record "$here/cube_fog.gsdump" >/dev/null
printf 'Grand Prix of the Coast\nLap 3 of 12  Best 1:24.316\nPit lane open. Tyres: soft, medium, hard.\n' > "$tmp/text.txt"
"$tool" render --disc "$build/disc" --out "$tmp/f" --frames $frames --size 640x448 --text "$tmp/text.txt" \
  --font univ14 --text-rect 40 40 560 360 --line-height 15 --gs-record "$here/text.gsdump" >/dev/null
"$tool" render --disc "$build/disc" --out "$tmp/f" --frames $frames --size 640x448 --ui UI/SAMPLE.bdb \
  --screen SampleMenu --gs-record "$here/ui_sample.gsdump" >/dev/null
# Four frames: each holds about 5 MB of transfers.
"$tool" race --data-root "$build/disc" --track RSM --cars 22 --laps 1 --frames 4 --camera leader --video png --out "$tmp/race" \
  --gs-record "$here/race_rsm.gsdump" >/dev/null
# One race frame through the racing group's view, after the loading screen's
# frames (the race's first frame is the dump's last field).
"$tool" race --data-root "$build/disc" --track RSM --cars 22 --laps 1 --frames 2 --camera racing --video png \
  --out "$tmp/view" --gs-record "$here/race_view.gsdump" >/dev/null
gzip -9 -f "$here"/*.gsdump
ls -l "$here"/*.gsdump.gz
