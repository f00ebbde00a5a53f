#!/usr/bin/env bash
# Runs every test: native unit tests, the same under sanitizers with a short
# fuzz run, the Windows unit tests of both builds under Wine, and the
# end-to-end suite against the real tolvane.exe. Installs and builds first.
# Exits non-zero when anything fails. Needs root (network namespaces).
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1
build_log=$(mktemp)
echo "== building (log: $build_log)"
if ! scripts/build.sh >"$build_log" 2>&1; then
    tail -60 "$build_log"
    echo "build failed"
    exit 1
fi
grep -E 'warning:' "$build_log" | sort -u | head -20

passed=0
failed=0
failures=()

# Counts a GoogleTest run's cases from its output.
count_gtest() { # name, log file, exit status
    local ran fails
    ran=$(grep -Eo '^\[==========\] [0-9]+ tests? from' "$2" | tail -1 | grep -Eo '[0-9]+' | head -1)
    fails=$(grep -Eo '^\[  FAILED  \] [0-9]+ tests?,' "$2" | tail -1 | grep -Eo '[0-9]+' | head -1)
    ran=${ran:-0}
    fails=${fails:-0}
    if [[ $3 -ne 0 && $fails -eq 0 ]]; then fails=1; fi # crashed or never ran
    passed=$((passed + ran - fails))
    failed=$((failed + fails))
    ((fails == 0)) || failures+=("$1")
    echo "$1: $((ran - fails)) passed, $fails failed"
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

echo "== native unit tests"
build/native/tests/unit/tolvane_core_tests >"$logs/native" 2>&1
count_gtest native "$logs/native" $?

echo "== unit tests under AddressSanitizer and UBSan"
build/sanitize/tests/unit/tolvane_core_tests >"$logs/sanitize" 2>&1
count_gtest sanitize "$logs/sanitize" $?

echo "== fuzzing the frame checks (30 s)"
corpus=$(mktemp -d -p "$logs")
if build/sanitize/tests/fuzz/frame_check_fuzz -max_total_time=30 -print_final_stats=0 \
    "$corpus" tests/fuzz/seeds >"$logs/fuzz" 2>&1; then
    passed=$((passed + 1))
    echo "fuzz: $(grep -Eo 'Done [0-9]+ runs' "$logs/fuzz")"
else
    failed=$((failed + 1))
    failures+=(fuzz)
    tail -40 "$logs/fuzz"
fi

# Everything that runs Wine from here on runs in a network namespace of its
# own with multicast routed over loopback: nothing reaches the real network.
echo "== Windows unit tests under Wine"
for arch in i686 x86_64; do
    unshare -n bash -c '
        ip link set lo up && ip link set lo multicast on &&
        ip addr add 10.99.0.1/32 dev lo && ip route add 224.0.0.0/4 dev lo src 10.99.0.1 || exit 1
        # The countdown prompt tests need a display: a private Xvfb on a free number.
        for n in $(seq 150 250); do [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] || break; done
        Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb=$!
        for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
        export DISPLAY=:$n WINEPREFIX=$1 WINEDEBUG=-all LC_ALL=zh_CN.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
        wineboot -i >/dev/null 2>&1
        wine "$2" 2>&1
        status=$?
        wineserver -k 2>/dev/null
        kill $xvfb 2>/dev/null
        exit $status' _ "$logs/prefix-$arch" "build/$arch/tests/win/tolvane_win_tests.exe" >"$logs/win-$arch" 2>&1
    status=$?
    # A power-off under Wine exits 0 too: the summary line is what counts.
    grep -q '^\[  PASSED  \]' "$logs/win-$arch" || ((status != 0)) || status=1
    ((status == 0)) || tail -60 "$logs/win-$arch"
    count_gtest "wine-$arch" "$logs/win-$arch" $status
done

echo "== end-to-end tests (real tolvane.exe under Wine + Xvfb; the x86_64 build in a smoke case)"
unshare -n python3 tests/e2e/run.py --arch i686 2>&1 | tee "$logs/e2e"
status=${PIPESTATUS[0]}
line=$(grep -E '^e2e: [0-9]+ passed, [0-9]+ failed' "$logs/e2e" | tail -1)
p=$(sed -E 's/^e2e: ([0-9]+) passed.*/\1/' <<<"$line")
f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")
p=${p:-0}
f=${f:-0}
if [[ $status -ne 0 && $f -eq 0 ]]; then f=1; fi
passed=$((passed + p))
failed=$((failed + f))
((f == 0)) || failures+=(e2e)

echo
((failed == 0)) || echo "failing: ${failures[*]}"
echo "$passed passed, $failed failed"
((failed == 0))
