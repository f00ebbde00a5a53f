#!/usr/bin/env python3
"""Runs the Linux agent's tests (tests/linux/test_*.py) against the built
tolvaned and tolvane-tray, in a private network namespace with multicast
routed over loopback, as the Windows end-to-end tests run. It builds nothing;
scripts/build.sh must have run.
"""

import argparse
import pathlib
import signal
import sys
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / 'scripts'))
sys.path.insert(0, str(ROOT / 'tests' / 'common'))

import room  # noqa: E402
from line_result import LineResult  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('-k', dest='patterns', action='append', default=[],
                        help='run only tests whose name contains PATTERN (or matches it as a wildcard)')
    args = parser.parse_args()
    room.enter_private_network()

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [p if '*' in p else f'*{p}*' for p in args.patterns]
    suite = loader.discover(str(HERE), pattern='test_*.py', top_level_dir=str(HERE))
    if suite.countTestCases() == 0:
        print('linux: no test matched', file=sys.stderr)
        return 1

    def interrupt(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupt)
    signal.signal(signal.SIGHUP, interrupt)

    started = time.monotonic()
    result = LineResult()
    suite.run(result)
    print(f'linux: {len(result.times)} tests in {time.monotonic() - started:.1f}s', flush=True)
    skipped = f', {result.skipped_count} skipped' if result.skipped_count else ''
    print(f'linux: {result.passed} passed, {result.failed} failed{skipped}', flush=True)
    return 0 if result.failed == 0 and result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
