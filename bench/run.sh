#!/usr/bin/env bash
# Prints the benchmark figures: the frame checks' cost, the exe sizes, and the
# program's figures under Wine (in a private network namespace), and tolvaned's
# beside the floor of a program that only receives.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh native i686 x86_64 >/dev/null

build/native/bench/frame_check_bench
build/native/bench/room_file_bench # large and hostile room files: time and peak memory
python3 bench/wine_bench.py # the exe sizes and where their bytes go first
python3 bench/linux_bench.py # tolvaned beside a program that only receives
