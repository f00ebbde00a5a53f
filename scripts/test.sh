#!/usr/bin/env bash
# Runs every test: native unit tests, the same under sanitizers with a short
# fuzz run, then the Windows unit tests and the end-to-end suite against the
# real tolvane.exe under Wine, for the x86_64 build on every machine and the
# i686 build where 32-bit programs run. Installs and builds first.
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
# The Linux package of this build, where the native tree built the agent.
if [[ -x build/native/linux/bin/tolvaned ]]; then
    deb=$(scripts/package-deb.sh) || { echo "package-deb failed"; exit 1; }
fi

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

# Counts a Python suite's tests from its summary line ("LABEL: P passed, F
# failed[, S skipped]"); its skips go to suite_skipped.
count_suite() { # name, label, log file, exit status
    local line p f
    line=$(grep -E "^$2: [0-9]+ passed, [0-9]+ failed" "$3" | tail -1)
    p=$(sed -E "s/^$2: ([0-9]+) passed.*/\1/" <<<"$line")
    f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")
    suite_skipped=$(grep -Eo '[0-9]+ skipped' <<<"$line" | grep -Eo '[0-9]+')
    p=${p:-0}
    f=${f:-0}
    suite_skipped=${suite_skipped:-0}
    if [[ $4 -ne 0 && $f -eq 0 ]]; then f=1; fi # crashed or never ran
    passed=$((passed + p))
    failed=$((failed + f))
    ((f == 0)) || failures+=("$1")
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

echo "== native unit tests"
build/native/tests/unit/tolvane_core_tests >"$logs/native" 2>&1
count_gtest native "$logs/native" $?

echo "== unit tests of the Linux agent's own code"
build/native/tests/linux/unit/tolvane_linux_tests >"$logs/linux-unit" 2>&1
count_gtest linux-unit "$logs/linux-unit" $?

echo "== unit tests under AddressSanitizer and UBSan"
build/sanitize/tests/unit/tolvane_core_tests >"$logs/sanitize" 2>&1
count_gtest sanitize "$logs/sanitize" $?

# Every binary we ship, of both builds: its imports (DLL and function) and
# the Windows its headers ask for, against what Windows 7 SP1 has.
echo "== the shipped Windows binaries against Windows 7 SP1"
shipped=()
for arch in i686 x86_64; do
    for file in windows/app/tolvane.exe tools/tolvane-send.exe windows/setup/tolvane-setup.dll; do
        shipped+=("build/$arch/$file")
    done
done
if python3 scripts/win7_imports.py --self-test >"$logs/win7" 2>&1 &&
    python3 scripts/win7_imports.py "${shipped[@]}" >>"$logs/win7" 2>&1; then
    passed=$((passed + 1))
    echo "win7: ${#shipped[@]} binaries run on Windows 7 SP1"
else
    failed=$((failed + 1))
    failures+=(win7)
    cat "$logs/win7"
fi

fuzz() { # name, what, seconds, target, seeds
    echo "== fuzzing $2 ($3 s)"
    local corpus
    corpus=$(mktemp -d -p "$logs")
    if "build/sanitize/tests/fuzz/$4" -max_total_time="$3" -print_final_stats=0 \
        "$corpus" "tests/fuzz/$5" >"$logs/$1" 2>&1; then
        passed=$((passed + 1))
        echo "$1: $(grep -Eo 'Done [0-9]+ runs' "$logs/$1")"
    else
        failed=$((failed + 1))
        failures+=("$1")
        tail -40 "$logs/$1"
    fi
}
fuzz fuzz "the frame checks" 30 frame_check_fuzz seeds
fuzz pipe-fuzz "the pipe message decoder" 20 pipe_message_fuzz pipe-seeds
fuzz survey-fuzz "the survey decoders" 20 survey_message_fuzz survey-seeds
fuzz room-fuzz "the room file reader" 20 room_file_fuzz room-seeds

# The native Linux agent, when this tree has its tests: tolvaned and
# tolvane-tray in the room, logind stood in for on a private system bus.
if compgen -G "tests/linux/test_*.py" >/dev/null; then
    echo "== Linux agent tests (tolvaned, tolvane-tray, the package)"
    python3 tests/linux/run.py 2>&1 | tee "$logs/linux"
    count_suite linux linux "$logs/linux" "${PIPESTATUS[0]}"
    linux_skipped=$suite_skipped
fi

# A step that passes or fails as a whole: its output is shown either way.
counted_step() { # name, command...
    local name=$1
    shift
    if "$@" >"$logs/step-$name" 2>&1; then
        passed=$((passed + 1))
        cat "$logs/step-$name"
    else
        failed=$((failed + 1))
        failures+=("$name")
        tail -40 "$logs/step-$name"
    fi
}

# The package under the real systemd and logind: a Debian 12 root (made with
# mmdebstrap the first time, then cached in build/systemd-root) booted with
# systemd-nspawn, and Debian's own checks of the .deb.
if [[ -n ${deb:-} ]]; then
    echo "== the .deb under a real systemd (systemd-nspawn)"
    python3 tests/systemd/run.py 2>&1 | tee "$logs/systemd"
    count_suite systemd systemd "$logs/systemd" "${PIPESTATUS[0]}"

    echo "== lintian on $deb (no error, no warning)"
    counted_step lintian lintian --fail-on error,warning --tag-display-limit 0 "$deb"
fi

# Every benchmark once in its short mode, so that none stops running unseen:
# one that fails or crashes fails the run; its figures are printed, never
# judged.
echo "== benchmark frame-check (short run)"
counted_step bench-frame-check build/native/bench/frame_check_bench --short
echo "== benchmark room-file (short run)"
counted_step bench-room-file build/native/bench/room_file_bench --short
if [[ -x build/native/linux/bin/tolvaned ]]; then
    echo "== benchmark linux (short run)"
    counted_step bench-linux python3 bench/linux_bench.py --short
fi

# Everything that runs Wine from here on runs in the room (scripts/room.py):
# a private network namespace with multicast routed over loopback, an Xvfb
# and code page 936. x86_64 runs everywhere; i686 only where the kernel runs
# 32-bit programs.
archs=$(python3 scripts/room.py archs 2>"$logs/skipped") || { echo "room: cannot tell which builds run here"; exit 1; }
skipped_line=$(cat "$logs/skipped")
skipped=0
[[ -z $skipped_line ]] || skipped=2 # the i686 Windows unit tests and its end-to-end suite, as one each
skipped=$((skipped + ${linux_skipped:-0}))

echo "== Windows unit tests under Wine ($archs)"
for arch in $archs; do
    python3 scripts/room.py wine --prefix "$logs/prefix" "build/$arch/tests/win/tolvane_win_tests.exe" \
        >"$logs/win-$arch" 2>&1
    status=$?
    # A power-off under Wine exits 0 too: the summary line is what counts.
    grep -q '^\[  PASSED  \]' "$logs/win-$arch" || ((status != 0)) || status=1
    ((status == 0)) || tail -60 "$logs/win-$arch"
    count_gtest "wine-$arch" "$logs/win-$arch" $status
done

for arch in $archs; do
    echo "== end-to-end tests of the $arch build (real tolvane.exe under Wine + Xvfb)"
    python3 tests/e2e/run.py --arch "$arch" 2>&1 | tee "$logs/e2e-$arch"
    count_suite "e2e-$arch" e2e "$logs/e2e-$arch" "${PIPESTATUS[0]}"
    skipped=$((skipped + suite_skipped))
done

# The Windows benchmarks once, short, so that none of them rots unseen: a
# pass when they run to the end and print their figures, whatever those say.
echo "== Windows benchmarks, short (x86_64 build under Wine)"
python3 bench/wine_bench.py short >"$logs/wine-bench" 2>&1
status=$?
grep -q '^datagram to CentralIP' "$logs/wine-bench" || ((status != 0)) || status=1
cat "$logs/wine-bench"
if ((status == 0)); then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    failures+=("wine-bench")
fi

echo
[[ -z $skipped_line ]] || echo "$skipped_line"
((failed == 0)) || echo "failing: ${failures[*]}"
if ((skipped)); then
    echo "$passed passed, $failed failed, $skipped skipped"
else
    echo "$passed passed, $failed failed"
fi
((failed == 0))
