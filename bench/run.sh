#!/usr/bin/env bash
# Prints the benchmark figures: the frame checks' cost, the exe sizes, and the
# program's figures under Wine (in a private network namespace).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh native i686 x86_64 >/dev/null

build/native/bench/frame_check_bench
python3 bench/wine_bench.py # the exe sizes and where their bytes go first
