#!/usr/bin/env bash
# Builds the native tree (portable core, tools, unit tests, the Linux agent
# with its Qt 5 tray), the tray alone against Qt 6, the sanitizer tree and both
# Windows trees (i686, the one we ship, and x86_64) under build/.
# Arguments name the trees to build; none builds them all.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
configure() { # dir, extra cmake arguments...
    local dir=$1
    shift
    [[ -f "$dir/CMakeCache.txt" ]] || cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

targets=("${@:-native qt6 sanitize i686 x86_64}")
for t in ${targets[*]}; do
    case $t in
    native) configure build/native ;;
    qt6) # the tray must build with Qt 6 as well as with Qt 5
        configure build/qt6 -DTOLVANE_QT_MAJOR=6
        echo "build: qt6"
        cmake --build build/qt6 -j "$jobs" --target tolvane-tray
        continue ;;
    i686 | x86_64) configure "build/$t" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$t.cmake" ;;
    sanitize) # the portable code under AddressSanitizer and UBSan, with the fuzz target
        configure build/sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOLVANE_FUZZ=ON \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_LINUX_AGENT=OFF \
            -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all" \
            -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" ;;
    *) echo "build: unknown target $t" >&2; exit 2 ;;
    esac
    echo "build: $t"
    cmake --build "build/$t" -j "$jobs"
done
