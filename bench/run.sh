#!/usr/bin/env bash
# Prints the benchmark figures: exe sizes, the frame checks' cost, and the
# program's figures under Wine (in a private network namespace).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh native i686 x86_64 >/dev/null

for exe in build/i686/app/tolvane.exe build/x86_64/app/tolvane.exe build/i686/tools/tolvane-send.exe; do
    printf 'size, %-32s %8d bytes\n' "$exe" "$(stat -c %s "$exe")"
done
build/native/bench/frame_check_bench
python3 bench/wine_bench.py
