#!/usr/bin/env bash
# Makes the user guide's pictures in docs/screenshots from the real program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh native i686 x86_64 >/dev/null
python3 scripts/screenshots.py "${1:-docs/screenshots}"
